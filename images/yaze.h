#pragma once
// CP/M disk images of the YAZE emulator: a 128-byte header carrying the volume's disk
// parameter block, then the sectors in order (sector N at byte 128 + N x size). The
// image only locates sectors; the CP/M file system takes its geometry from Cabecera.
#include <array>

#include "core/modelo.h"

class TIm_YAZE : public TIm_Virtual {
 public:
  // The header as stored (little-endian numbers).
  struct TCab {
    std::array<uint8_t, 128> B{};
    uint8_t Vers() const { return B[16]; }
    uint16_t SPT() const { return uint16_t(B[32] | (B[33] << 8)); }  // 128-byte records
    uint8_t BSF() const { return B[34]; }
    uint8_t BlMa() const { return B[35]; }
    uint8_t ExMa() const { return B[36]; }
    uint16_t DisMa() const { return uint16_t(B[37] | (B[38] << 8)); }
    uint16_t DirMa() const { return uint16_t(B[39] | (B[40] << 8)); }
    uint8_t Al0() const { return B[41]; }
    uint8_t Al1() const { return B[42]; }
    uint16_t TrOff() const { return uint16_t(B[45] | (B[46] << 8)); }
    uint8_t Psh() const { return B[47]; }
  };

  explicit TIm_YAZE(std::unique_ptr<TStream> St);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TStream& St);
  static bool Detecta(TStream& St) { return Motivo(St).empty(); }
  static const CIm_Virtual Clase;

  const TCab& Cabecera() const { return fCabe; }
  void LeerProps(TLineas& S) override;

 protected:
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override;

 private:
  TCab fCabe;
};
