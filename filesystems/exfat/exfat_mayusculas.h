#pragma once
// The volume's up-case table: how names compare without regard to case, and what
// their hashes are computed over.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace exf {

class TMayusculas {
 public:
  // Without a table: ASCII letters only.
  TMayusculas() = default;
  // The table as stored: a run 0xFFFF N maps the next N characters to themselves.
  // False when the bytes do not decode (the table then stays as it was).
  bool Lee(std::span<const uint8_t> B);
  char16_t Sube(char16_t C) const {
    if (C < Tabla_.size()) return Tabla_[C];
    return C >= u'a' && C <= u'z' && Tabla_.empty() ? char16_t(C - 32) : C;
  }
  std::u16string Sube(std::u16string S) const {
    for (char16_t& c : S) c = Sube(c);
    return S;
  }

 private:
  std::vector<char16_t> Tabla_;
};

}  // namespace exf
