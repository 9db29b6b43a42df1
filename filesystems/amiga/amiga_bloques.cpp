#include "filesystems/amiga/amiga_bloques.h"

#include "core/calendario.h"
#include "core/codigos.h"

namespace amiga {

void PonLong(std::span<uint8_t> B, int Pos, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[size_t(Pos + i)] = uint8_t(V >> (24 - 8 * i));
}

uint32_t Suma(std::span<const uint8_t> B, int Pos) {
  uint32_t s = 0;
  for (int i = 0; i + 4 <= int(B.size()); i += 4)
    if (i != Pos) s += Long(B, i);
  return uint32_t(0) - s;
}

int Hash(std::span<const uint8_t> Nombre, bool Internacional) {
  uint32_t h = uint32_t(Nombre.size());
  for (uint8_t c : Nombre) {
    // Only a-z fold in the old names; the international ones fold Latin-1 letters too.
    if ((c >= 'a' && c <= 'z') || (Internacional && c >= 0xE0 && c <= 0xFE && c != 0xF7))
      c = uint8_t(c - 32);
    h = (h * 13 + c) & 0x7FF;
  }
  return int(h % kHash);
}

std::string Cadena(std::span<const uint8_t> B, int Pos, int Max) {
  const int n = std::min<int>(B[size_t(Pos)], Max);
  std::string r;
  for (int i = 0; i < n; ++i) cod::PonUtf8(r, char32_t(B[size_t(Pos + 1 + i)]));
  return r;
}

double Momento(uint32_t Dias, uint32_t Minutos, uint32_t Tics) {
  if (Dias == 0 && Minutos == 0 && Tics == 0) return 0;
  static const double k1978 = FechaAMomento(1978, 1, 1);
  return k1978 + Dias + Minutos / 1440.0 + Tics / (1440.0 * 60 * 50);
}

std::string Proteccion(uint32_t P) {
  // h, s, p, a are set when granted; r, w, e, d when denied.
  std::string r = "hsparwed";
  for (int b = 0; b < 8; ++b) {
    const bool puesto = P >> b & 1;
    const bool concedido = b >= 4 ? puesto : !puesto;
    if (!concedido) r[size_t(7 - b)] = '-';
  }
  return r;
}

}  // namespace amiga
