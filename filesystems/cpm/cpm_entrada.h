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

// The entry's name as the tree shows it: "NAME    EXT" (12 characters, less a final
// "."), with "N:" in front for user N above 0, as CP/M itself writes "3:NAME.EXT".
inline std::string Mostrado(uint8_t Usr, const std::string& N11) {
  std::string s = N11.substr(0, 8) + " " + N11.substr(8, 3);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return Usr > 0 ? std::to_string(Usr) + ":" + s : s;
}

// Back from that form (or from NombreDeWin's): the user and the 11 name bytes.
inline void Separa(const std::string& Nombre, uint8_t& Usr, std::string& N11) {
  std::string s = Nombre;
  Usr = 0;
  const size_t dos = s.find(':');
  if (dos >= 1 && dos <= 2 && s.find_first_not_of("0123456789") == dos) {
    const int u = std::stoi(s.substr(0, dos));
    if (u >= 1 && u <= kMaxUsuario) {
      Usr = uint8_t(u);
      s = s.substr(dos + 1);
    }
  }
  N11.assign(11, ' ');
  for (size_t i = 0; i < 8 && i < s.size(); ++i) N11[i] = char(s[i] & 0x7F);
  for (size_t i = 0; i < 3 && 9 + i < s.size(); ++i) N11[8 + i] = char(s[9 + i] & 0x7F);
}

}  // namespace entcpm
