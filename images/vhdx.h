#pragma once
// VHDX disks, read-only: the newer of the two headers, the region table, the metadata
// (block size, disk size, logical sector size) and the block allocation table, whose
// entries for payload blocks are interleaved with those of the sector bitmaps. The log
// is not replayed: an image whose log still has to be applied is refused with that
// reason, and so is a differencing image. Little-endian, with CRC-32C checksums.
#include <vector>

#include "images/disperso.h"

class TIm_VHDX : public TIm_Disperso {
 public:
  explicit TIm_VHDX(std::unique_ptr<TStream> St);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TStream& St);
  static bool Detecta(TStream& St) { return Motivo(St).empty(); }
  static const CIm_Virtual Clase;

  uint32_t Bloque = 0;        // bytes per payload block
  std::vector<uint64_t> BAT;  // the entries as read: payload and bitmap entries

  void LeerProps(TLineas& S) override;

 protected:
  void LeeBloque(uint64_t Bloque, uint32_t Dentro, uint32_t C, uint8_t* B) override;

 private:
  uint64_t Proporcion_ = 1;  // payload blocks per sector-bitmap block
};

// The CRC-32C (Castagnoli) of B, as VHDX headers and tables carry it.
uint32_t Crc32c(std::span<const uint8_t> B);
