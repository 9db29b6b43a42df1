#pragma once
// PC disks: a master boot record with four primary entries and a chain of extended boot
// records, or a GUID partition table behind a protective MBR. The file system of an MBR
// partition follows from its type byte; GPT partitions ask the file-system registry.
#include <cstdint>

#include "core/esquema.h"

class TPart_MBR : public TEsquemaSectores {
 public:
  explicit TPart_MBR(std::unique_ptr<TImagen> H);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TImagen& H);
  static bool Detecta(TImagen& H) { return Motivo(H).empty(); }
  static const CDisco Clase;

  // Logical partitions followed at most, whatever the chain says.
  static constexpr int kMaxLogicas = 4096;
  // GPT entry arrays are read up to this many bytes (the usual one is 16 KiB).
  static constexpr uint64_t kMaxTablaGPT = 1 << 20;

  void LeerProps(TLineas& S) override;
  // The tables count 512-byte sectors whatever the image's sectors are.
  TVolumen Entero() const override;

 private:
  TVolumen Disco_;        // the whole disk in 512-byte sectors
  bool Hibrido_ = false;  // an ISO 9660 tree holds the disk from byte 0
  void LeeGPT(std::span<const uint8_t> Cabecera);
  void LeeLogicas(uint32_t Extendida);
  void AnadePorTipo(uint8_t Tipo, uint64_t LBA0, uint64_t Sectores, int Numero);
};
