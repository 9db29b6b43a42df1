#pragma once
// The 64-byte QDOS file header: the directory entry of QubIDE volumes and QL floppies,
// the header rebuilt from a ZIP member's QDOS extra field, and the "QL" header of host
// files. All numbers big-endian.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/lector.h"

struct TEntrada {
  static constexpr size_t Tam = 64;
  static constexpr size_t MaxNombre = 36;
  std::array<uint8_t, Tam> B{};

  TEntrada() = default;
  explicit TEntrada(std::span<const uint8_t> S) { Copia(S); }
  void Copia(std::span<const uint8_t> S) {
    for (size_t i = 0; i < Tam && i < S.size(); ++i) B[i] = S[i];
  }

  uint32_t Largo() const { return Campos().Be32(0); }
  void PonLargo(uint32_t V) { lec::PonBe32(&B[0], V); }
  uint8_t Tipo() const { return Campos().U8(5); }
  uint16_t LChrs() const { return Campos().Be16(14); }
  uint16_t Version() const { return Campos().Be16(56); }
  uint16_t NFich() const { return Campos().Be16(58); }
  void PonVersion(uint16_t V) { lec::PonBe16(&B[56], V); }
  void PonNFich(uint16_t V) { lec::PonBe16(&B[58], V); }
  bool EsDir() const { return Tipo() == 255; }
  // The name bytes of Chrs up to the first zero (at most 36), as stored.
  std::string Chrs() const;
  // LChrs and Chrs from Bytes (host code page, at most 36 bytes; the rest zeros).
  void PonNombre(const std::string& Bytes);

 private:
  lec::TLector<> Campos() const { return lec::TLector<>(B, "QDOS"); }
};

namespace qdos {

// Windows-1252 bytes to UTF-8 and back; characters without a code become "_".
std::string Cp1252AUtf8(const std::string& S);
std::string Utf8ACp1252(const std::string& S);

// Host name of a QDOS name (model text): "/" becomes "."; a "_" that is the fourth
// character from the end becomes "."; the result is always one safe path component.
std::string NombreAWin(const std::string& Nombre);
// QDOS name of a host name: everything outside [-0-9A-Z_a-z] becomes "_", and runs
// of "_" shrink to one.
std::string NombreDeWin(const std::string& Nombre);

}  // namespace qdos
