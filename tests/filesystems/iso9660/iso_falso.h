#pragma once
// ISO 9660 volumes built byte by byte, for the cases real tools never write: damaged
// records, loops, odd descriptor sets, interleaved files.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace isofix {

constexpr size_t kB = 2048;

inline void PonAmbos32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = uint8_t(v >> (8 * i));
    p[7 - i] = uint8_t(v >> (8 * i));
  }
}

struct TFecha {
  uint8_t Anos = 121, Mes = 3, Dia = 4, Hora = 5, Min = 6, Seg = 8;  // 2021-03-04 05:06:08
};

// One directory record: extent, data length, flags, name bytes as stored.
inline std::vector<uint8_t> Registro(uint32_t Sector, uint32_t Largo, uint8_t Flags,
                                     const std::string& Nombre, TFecha F = {}, uint8_t IU = 0,
                                     uint8_t IG = 0) {
  std::vector<uint8_t> r(33 + Nombre.size() + (Nombre.size() % 2 == 0 ? 1 : 0), 0);
  r[0] = uint8_t(r.size());
  PonAmbos32(&r[2], Sector);
  PonAmbos32(&r[10], Largo);
  r[18] = F.Anos;
  r[19] = F.Mes;
  r[20] = F.Dia;
  r[21] = F.Hora;
  r[22] = F.Min;
  r[23] = F.Seg;
  r[25] = Flags;
  r[26] = IU;
  r[27] = IG;
  r[28] = 1;  // volume sequence number
  r[31] = 1;
  r[32] = uint8_t(Nombre.size());
  std::memcpy(&r[33], Nombre.data(), Nombre.size());
  return r;
}

// A name as Joliet stores it: UTF-16 big-endian, from ASCII.
inline std::string Ucs2(const std::string& S) {
  std::string r;
  for (char c : S) {
    r += '\0';
    r += c;
  }
  return r;
}

struct TIso {
  std::vector<uint8_t> V;
  explicit TIso(size_t Sectores) : V(Sectores * kB, 0) {}
  uint8_t* S(size_t N) { return V.data() + N * kB; }

  // A volume descriptor; Tipo 1 primary, 2 supplementary (Escape "%/@" for Joliet),
  // 255 terminator.
  void Descriptor(size_t N, uint8_t Tipo, uint32_t Raiz = 0, uint32_t LargoRaiz = kB,
                  const char* Escape = "", uint16_t Bloque = 2048) {
    uint8_t* s = S(N);
    s[0] = Tipo;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = 1;
    if (Tipo == 255) return;
    s[128] = uint8_t(Bloque);
    s[129] = uint8_t(Bloque >> 8);
    std::memcpy(s + 88, Escape, std::strlen(Escape));
    auto r = Registro(Raiz, LargoRaiz, 2, std::string(1, '\0'));
    std::memcpy(s + 156, r.data(), 34);
  }

  // Directory content at sector N: "." and ".." first, then the records, each block
  // padded with zeros where the next record would not fit. Returns the bytes used.
  uint32_t Directorio(size_t N, uint32_t Padre, const std::vector<std::vector<uint8_t>>& Regs,
                      size_t Bloques = 1) {
    std::vector<std::vector<uint8_t>> todos = {
        Registro(uint32_t(N), uint32_t(Bloques * kB), 2, std::string(1, '\0')),
        Registro(Padre, kB, 2, std::string(1, '\1'))};
    todos.insert(todos.end(), Regs.begin(), Regs.end());
    size_t p = N * kB;
    for (auto& r : todos) {
      if ((p % kB) + r.size() > kB) p = (p / kB + 1) * kB;
      std::memcpy(V.data() + p, r.data(), r.size());
      p += r.size();
    }
    return uint32_t(Bloques * kB);
  }

  void Contenido(size_t N, const std::string& D) { std::memcpy(S(N), D.data(), D.size()); }
};

// The usual shape: primary at 16, terminator at 17, root at 18.
inline TIso Basico(size_t Sectores, const std::vector<std::vector<uint8_t>>& Regs) {
  TIso v(Sectores);
  v.Descriptor(16, 1, 18);
  v.Descriptor(17, 255);
  v.Directorio(18, 18, Regs);
  return v;
}

// A small Joliet volume with a subdirectory (samples of the contract suite, fuzz seeds).
inline std::vector<uint8_t> Muestra() {
  TIso v(40);
  v.Descriptor(16, 1, 19);
  v.Descriptor(17, 2, 21, kB, "%/E");
  v.Descriptor(18, 255);
  v.Directorio(19, 19, {Registro(30, 5, 0, "HELLO.TXT;1"), Registro(20, kB, 2, "SUB")});
  v.Directorio(20, 19, {Registro(31, 3000, 0, "DATA.BIN;1")});
  v.Directorio(21, 21, {Registro(30, 5, 0, Ucs2("hello.txt;1")), Registro(22, kB, 2, Ucs2("sub"))});
  v.Directorio(22, 21, {Registro(31, 3000, 0, Ucs2("data file.bin;1"))});
  v.Contenido(30, "hello");
  for (size_t i = 0; i < 3000; ++i) v.V[31 * kB + i] = uint8_t(i * 7);
  return v.V;
}

}  // namespace isofix
