/*
 * Reads and writes the name in a QDOS header and converts names between Windows-1252, UTF-8 and
 * the forms each side accepts. The functions that take UTF-8 decode it through SigUtf8 and work on
 * code points, so a multi-byte character is replaced as one. Many characters can end up as "_", so
 * a conversion cannot always be undone.
 */
#include "filesystems/qubide/entrada.h"

#include <cstring>

std::string TEntrada::Chrs() const {
  // The length stored at offset 14 is not consulted; a name filling all 36 bytes needs no zero.
  size_t n = 0;
  while (n < MaxNombre && B[16 + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(&B[16]), n);
}

void TEntrada::PonNombre(const std::string& Bytes) {
  const size_t n = Bytes.size() < MaxNombre ? Bytes.size() : MaxNombre;
  lec::PonBe16(&B[14], uint16_t(n));
  std::memcpy(&B[16], Bytes.data(), n);
}

namespace qdos {

namespace {
// Code points of 0x80-0x9F in Windows-1252; 0 where the code page has none.
const char16_t kAltos[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                             0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// C has to be below 0x10000, as three bytes are the longest form made here: 0x20AC gives E2 82 AC.
void PonUtf8(std::string& R, uint32_t C) {
  if (C < 0x80) {
    R += char(C);
  } else if (C < 0x800) {
    R += char(0xC0 | (C >> 6));
    R += char(0x80 | (C & 0x3F));
  } else {
    R += char(0xE0 | (C >> 12));
    R += char(0x80 | ((C >> 6) & 0x3F));
    R += char(0x80 | (C & 0x3F));
  }
}

// Next code point of UTF-8 text; a malformed byte counts as one character U+FFFD.
uint32_t SigUtf8(const std::string& S, size_t& I) {
  const auto c = uint8_t(S[I++]);
  if (c < 0x80) return c;
  // Number of continuation bytes to follow; -1 for a byte that cannot start a character.
  int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (n < 0) return 0xFFFD;
  uint32_t v = c & (0x3F >> n);
  for (int k = 0; k < n; ++k) {
    if (I >= S.size() || (uint8_t(S[I]) & 0xC0) != 0x80) return 0xFFFD;
    v = (v << 6) | (uint8_t(S[I++]) & 0x3F);
  }
  return v;
}
}  // namespace

std::string Cp1252AUtf8(const std::string& S) {
  std::string r;
  for (char ch : S) {
    const auto c = uint8_t(ch);
    // Outside 0x80-0x9F byte and code point are equal; 0x81 has no character and gives "_".
    if (c >= 0x80 && c < 0xA0)
      PonUtf8(r, kAltos[c - 0x80] ? kAltos[c - 0x80] : '_');
    else
      PonUtf8(r, c);
  }
  return r;
}

std::string Utf8ACp1252(const std::string& S) {
  std::string r;
  for (size_t i = 0; i < S.size();) {
    const uint32_t c = SigUtf8(S, i);
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      r += char(c);
      continue;
    }
    // Stays "_" unless the table holds the code point; U+20AC is entry 0 and gives 0x80.
    char b = '_';
    for (int k = 0; k < 32; ++k)
      if (kAltos[k] && kAltos[k] == c) b = char(0x80 + k);
    r += b;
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
  // "notes_txt" becomes "notes.txt"; other underscores stay.
  if (c.size() >= 4 && c[c.size() - 4] == U'_') c[c.size() - 4] = U'.';
  std::string r;
  for (char32_t x : c) {
    if (x < 0x10000) {
      PonUtf8(r, uint32_t(x));
    } else {
      r += char(0xF0 | (x >> 18));
      r += char(0x80 | ((x >> 12) & 0x3F));
      r += char(0x80 | ((x >> 6) & 0x3F));
      r += char(0x80 | (x & 0x3F));
    }
  }
  // Has to follow the "/" replacement, which can itself produce these names: "/" turns into "."
  // and ends as "_.".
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
  // Also shortens runs the name already had: "a__b" gives "a_b".
  for (char c : r)
    if (!(c == '_' && !s.empty() && s.back() == '_')) s += c;
  return s;
}

}  // namespace qdos
