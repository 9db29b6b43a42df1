/*
 * Expands the stored up-case table, runs included, into a flat array that Sube indexes by
 * character.
 */
#include "filesystems/exfat/exfat_mayusculas.h"

#include "core/lector.h"

namespace exf {

bool TMayusculas::Lee(std::span<const uint8_t> B) {
  std::vector<char16_t> t;
  t.reserve(0x10000);
  for (size_t i = 0; i + 1 < B.size() && t.size() < 0x10000; i += 2) {
    const char16_t v = lec::Le16(&B[i]);
    if (v == 0xFFFF && i + 3 < B.size()) {
      i += 2;
      const size_t n = lec::Le16(&B[i]);
      if (t.size() + n > 0x10000) return false;
      // t.size() is the character being mapped: with 0x80 entries held, the run starts at 0x80.
      for (size_t k = 0; k < n; ++k) t.push_back(char16_t(t.size()));
    } else {
      t.push_back(v);
    }
  }
  if (t.size() < 0x80) return false;  // not even ASCII: no table to trust
  Tabla_ = std::move(t);
  return true;
}

}  // namespace exf
