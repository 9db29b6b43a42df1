#pragma once
// Bounds-checked reading of bytes that come from a medium. Every offset and count is
// checked with overflow-safe arithmetic; a read outside the span throws the error the
// caller names (so a damaged volume gives its format's own message).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/excepciones.h"

namespace lec {

// a + b without wrapping; false when the sum would not fit.
inline bool SumaSegura(uint64_t a, uint64_t b, uint64_t& r) {
  return !__builtin_add_overflow(a, b, &r);
}
inline bool ProductoSeguro(uint64_t a, uint64_t b, uint64_t& r) {
  return !__builtin_mul_overflow(a, b, &r);
}
// True when [Pos, Pos+Len) lies inside a buffer of Total bytes.
inline bool Cabe(uint64_t Pos, uint64_t Len, uint64_t Total) {
  return Pos <= Total && Len <= Total - Pos;
}

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }
inline uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t Be64(const uint8_t* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }

inline void PonLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PonLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PonLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PonBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void PonBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// Exchange of the two bytes of each 16-bit word, for byte-exchanged media.
inline void Intercambia16(std::span<uint8_t> B) {
  for (size_t i = 0; i + 1 < B.size(); i += 2) std::swap(B[i], B[i + 1]);
}

// A read-only view of a buffer with checked field access, at a given position or at a
// cursor that each read advances. Reads outside the view throw E(Error), where E is the
// exception type of the format being parsed; a read that throws leaves the cursor where
// it was.
template <class E = ESistema>
class TLector {
 public:
  TLector(std::span<const uint8_t> Datos, std::string Error)
      : Datos_(Datos), Error_(std::move(Error)) {}

  size_t Tamano() const { return Datos_.size(); }
  bool Cabe(uint64_t Pos, uint64_t Len) const { return lec::Cabe(Pos, Len, Datos_.size()); }

  // ---- at a position
  std::span<const uint8_t> Trozo(uint64_t Pos, uint64_t Len) const {
    Comprueba(Pos, Len);
    return Datos_.subspan(size_t(Pos), size_t(Len));
  }
  // The bytes [Pos, Pos+Len) as a reader of their own, with the same error.
  TLector Sub(uint64_t Pos, uint64_t Len) const { return TLector(Trozo(Pos, Len), Error_); }
  uint8_t U8(uint64_t Pos) const {
    Comprueba(Pos, 1);
    return Datos_[size_t(Pos)];
  }
  uint16_t Le16(uint64_t Pos) const { return lec::Le16(P(Pos, 2)); }
  uint32_t Le32(uint64_t Pos) const { return lec::Le32(P(Pos, 4)); }
  uint64_t Le64(uint64_t Pos) const { return lec::Le64(P(Pos, 8)); }
  uint16_t Be16(uint64_t Pos) const { return lec::Be16(P(Pos, 2)); }
  uint32_t Be32(uint64_t Pos) const { return lec::Be32(P(Pos, 4)); }
  uint64_t Be64(uint64_t Pos) const { return lec::Be64(P(Pos, 8)); }
  std::string Cadena(uint64_t Pos, uint64_t Len) const {
    auto t = Trozo(Pos, Len);
    return std::string(reinterpret_cast<const char*>(t.data()), t.size());
  }
  // True when the bytes at Pos are those of Texto (false, not an error, when the view
  // is too short to hold them).
  bool Es(uint64_t Pos, std::string_view Texto) const {
    return Cabe(Pos, Texto.size()) &&
           std::memcmp(Datos_.data() + Pos, Texto.data(), Texto.size()) == 0;
  }

  // ---- at the cursor
  uint64_t Posicion() const { return Pos_; }
  uint64_t Quedan() const { return Datos_.size() - Pos_; }
  // Moves the cursor to Pos (the end of the view at most).
  void Ve(uint64_t Pos) {
    Comprueba(Pos, 0);
    Pos_ = Pos;
  }
  void Salta(uint64_t Len) { Avanza(Len); }
  std::span<const uint8_t> Bytes(uint64_t Len) {
    return Datos_.subspan(size_t(Avanza(Len)), size_t(Len));
  }
  TLector Sub(uint64_t Len) { return TLector(Bytes(Len), Error_); }
  uint8_t U8() { return Datos_[size_t(Avanza(1))]; }
  uint16_t Le16() { return lec::Le16(Q(2)); }
  uint32_t Le32() { return lec::Le32(Q(4)); }
  uint64_t Le64() { return lec::Le64(Q(8)); }
  uint16_t Be16() { return lec::Be16(Q(2)); }
  uint32_t Be32() { return lec::Be32(Q(4)); }
  uint64_t Be64() { return lec::Be64(Q(8)); }

 private:
  void Comprueba(uint64_t Pos, uint64_t Len) const {
    if (!Cabe(Pos, Len)) throw E(Error_);
  }
  const uint8_t* P(uint64_t Pos, uint64_t Len) const {
    Comprueba(Pos, Len);
    return Datos_.data() + Pos;
  }
  // The cursor before a read of Len bytes, then past them.
  uint64_t Avanza(uint64_t Len) {
    Comprueba(Pos_, Len);
    const uint64_t p = Pos_;
    Pos_ += Len;
    return p;
  }
  const uint8_t* Q(uint64_t Len) { return Datos_.data() + Avanza(Len); }

  std::span<const uint8_t> Datos_;
  std::string Error_;
  uint64_t Pos_ = 0;
};

}  // namespace lec
