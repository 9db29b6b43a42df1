#pragma once
// Plain sector dumps behind a header of fixed or stated length ("semi-raw" images).
// Six header kinds are told apart by their first bytes; each gives where sector 0
// begins (Offs), the sector length and, for some, the geometry:
//   A  "IM" ... 0x55 0xAA at 5118          4608 bytes of header, 512-byte sectors
//   B  "Image file of a diskette by THE DUPLICATOR\0"   1536, 512
//   C  0 at 0, 4096 at 8 (hard-disk images with the geometry in the header)  4096
//   D  18, heads, ... ; header length = file size mod 256, 256-byte sectors
//   E  "dk", cylinders at 8, heads at 9; header length at 2, 256-byte sectors
//   F  "RS-I"; header length at 9, 512 or 256-byte sectors by bit 0 of byte 8
#include "core/modelo.h"

class TIm_RawCab : public TIm_Virtual {
 public:
  explicit TIm_RawCab(std::unique_ptr<TStream> St);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TStream& St);
  static bool Detecta(TStream& St) { return Motivo(St).empty(); }
  static const CIm_Virtual Clase;

  int64_t Offs = 0;  // byte position of sector 0 in the file

  void LeerProps(TLineas& S) override;
  // Every whole sector of the file, also those the geometry leaves out.
  int64_t Capacidad() const override { return SectoresEnFlujo(uint64_t(Offs)); }

 protected:
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override;
};
