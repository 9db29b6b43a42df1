#pragma once
// The 32-byte directory entry of CP/M, shared by reading and writing.
#include <cstdint>
#include <string>

namespace entcpm {

constexpr int kEntrada = 32;
constexpr uint8_t kLibre = 0xE5;
constexpr uint8_t kEnUso = 34;  // statuses below this are entries in use
constexpr int kMaxUsuario = 15;

// The extent number: low 5 bits at byte 12, the high bits at byte 14.
inline int Extension(const uint8_t* E) { return (E[12] & 0x1F) | ((E[14] & 0x3F) << 5); }

// "NAME    EXT" (12 characters) from the 11 stored bytes, less a final ".".
inline std::string Mostrado(const std::string& N11) {
  std::string s = N11.substr(0, 8) + " " + N11.substr(8, 3);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace entcpm
