#pragma once
// Macintosh disks and CDs: a driver descriptor in block 0 and a partition map of
// 512-byte entries from block 1. The scheme always presents 512-byte blocks, also over
// images of 2048-byte sectors, and is read-only. "Apple_HFS" partitions get HFS.
#include <cstdint>

#include "core/modelo.h"

class TPart_APM : public TDisco {
 public:
  // The partition record: LBA0 is the partition's first 512-byte block, NSects its
  // blocks.
  using TCallBack = TCBParticion;

  explicit TPart_APM(std::unique_ptr<TImagen> H);
  static bool Detecta(TImagen& H);
  static const CDisco Clase;

  static constexpr int kMaxEntradas = 64;

  void LeerProps(TLineas& S) override;
  // C blocks of 512 bytes from block N of the partition (no record: of the disk).
  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const ::TCallBack* CBack) override;
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                       const ::TCallBack* CBack) override;
  // In 512-byte blocks, as the file systems here count.
  int64_t SectoresDe(const ::TCallBack* CBack) const override;

 private:
  // 512-byte blocks of the image.
  int64_t Bloques() const;
};
