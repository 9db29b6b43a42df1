#pragma once
// PC disks: a master boot record with four primary entries and a chain of extended boot
// records, or a GUID partition table behind a protective MBR. The file system of an MBR
// partition follows from its type byte; GPT partitions ask the file-system registry.
#include <cstdint>

#include "core/modelo.h"

class TPart_MBR : public TDisco {
 public:
  explicit TPart_MBR(std::unique_ptr<TImagen> H);
  static bool Detecta(TImagen& H);
  static const CDisco Clase;

  // Logical partitions followed at most, whatever the chain says.
  static constexpr int kMaxLogicas = 4096;
  // GPT entry arrays are read up to this many bytes (the usual one is 16 KiB).
  static constexpr uint64_t kMaxTablaGPT = 1 << 20;

  void LeerProps(TLineas& S) override;
  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const TCallBack* CBack) override;
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                       const TCallBack* CBack) override;

 private:
  void LeeGPT(std::span<const uint8_t> Cabecera);
  void LeeLogicas(uint32_t Extendida);
  void AnadePorTipo(uint8_t Tipo, uint64_t LBA0);
};

// The registered file-system class of that class name (as in its descriptor, e.g.
// "TSis_VFAT") in the current edition; null when the edition has none, and a scheme then
// identifies the partition through the registry instead.
const CSistema* SistemaRegistrado(const char* Clase);

// Image sector of partition sector N (the partition record holds its first sector, LBA0;
// none: the whole image). EDisco when that sector has no byte position on any image.
int64_t SectorDeImagen(const TImagen& H, int64_t N, const TCallBack* CBack);
