#include "filesystems/qdos/entrada.h"

#include <cstring>

#include "core/codigos.h"

std::string TEntrada::Chrs() const {
  const auto c = Campos().Trozo(16, MaxNombre);
  size_t n = 0;
  while (n < c.size() && c[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(c.data()), n);
}

void TEntrada::PonNombre(const std::string& Bytes) {
  const size_t n = Bytes.size() < MaxNombre ? Bytes.size() : MaxNombre;
  lec::PonBe16(&B[14], uint16_t(n));
  std::memcpy(&B[16], Bytes.data(), n);
  // The rest of Chrs is cleared: a name is read up to its first zero byte, so bytes
  // left behind would lengthen it on the next reading.
  std::memset(&B[16 + n], 0, MaxNombre - n);
}

namespace qdos {

namespace {
// The next code point of host text; a malformed byte counts as one character U+FFFD.
uint32_t SigUtf8(const std::string& S, size_t& I) {
  char32_t c;
  cod::SigUtf8(S, I, c);
  return uint32_t(c);
}
}  // namespace

std::string Cp1252AUtf8(const std::string& S) {
  std::string r;
  for (char ch : S) {
    const auto c = uint8_t(ch);
    cod::PonUtf8(r, cod::Asignado1252(c) ? cod::De1252(c) : U'_');
  }
  return r;
}

std::string Utf8ACp1252(const std::string& S) {
  std::string r;
  for (size_t i = 0; i < S.size();) {
    const uint32_t c = SigUtf8(S, i);
    uint8_t b;
    r += cod::A1252(c, b) && cod::Asignado1252(b) ? char(b) : '_';
  }
  return r;
}

std::string NombreAWin(const std::string& Nombre) {
  // Work on code points so that "the fourth character" counts characters.
  std::u32string c;
  for (size_t i = 0; i < Nombre.size();) c += char32_t(SigUtf8(Nombre, i));
  for (auto& x : c) {
    if (x == U'/') x = U'.';
    if (x == 0) x = U'_';
  }
  if (c.size() >= 4 && c[c.size() - 4] == U'_') c[c.size() - 4] = U'.';
  std::string r;
  for (char32_t x : c) cod::PonUtf8(r, x);
  if (r.empty() || r == "." || r == "..") r = "_" + r;
  return r;
}

std::string NombreDeWin(const std::string& Nombre) {
  std::string r;
  for (size_t i = 0; i < Nombre.size();) {
    const uint32_t c = SigUtf8(Nombre, i);
    const bool ok = c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                    (c >= 'a' && c <= 'z');
    if (ok) {
      r += char(c);
    } else {
      r += '_';
    }
  }
  std::string s;
  for (char c : r)
    if (!(c == '_' && !s.empty() && s.back() == '_')) s += c;
  return s;
}

}  // namespace qdos
