/*
 * Builds Amiga volumes and partitioned hard disks in memory for the tests, addressing them by
 * block number and byte offset with big-endian longs. A volume is filled entry by entry, each
 * header hooked into its parent's hash table, and a disk wraps finished volumes in cylinders
 * behind its table blocks. Checksums cover whole blocks or a declared length, so a block is sealed
 * only after its last field is written. Path lookup repeats the hash and chain walk used when
 * building, so both must stay in step.
 */
#include "tests/support/amiga_fixture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace adffix {

namespace {

constexpr size_t B = 512;

uint32_t L(const std::vector<uint8_t>& D, uint32_t N, size_t Pos) {
  const uint8_t* p = &D[N * B + Pos];
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void P(std::vector<uint8_t>& D, uint32_t N, size_t Pos, uint32_t V) {
  uint8_t* p = &D[N * B + Pos];
  p[0] = uint8_t(V >> 24);
  p[1] = uint8_t(V >> 16);
  p[2] = uint8_t(V >> 8);
  p[3] = uint8_t(V);
}
void Bcpl(std::vector<uint8_t>& D, uint32_t N, size_t Pos, const std::string& S) {
  D[N * B + Pos] = uint8_t(S.size());
  std::memcpy(&D[N * B + Pos + 1], S.data(), S.size());
}
// Seeds with the length, then folds in upper-cased bytes: "d" gives 1 * 13 + 68 = 81, and 81 % 72
// = slot 9. Names that differ only in case share a slot.
int HashNombre(const std::string& S, bool Intl) {
  uint32_t h = uint32_t(S.size());
  for (unsigned char c : S) {
    if (c >= 'a' && c <= 'z') c -= 32;
    // In Latin-1 the accented capitals sit 32 below their small letters; 247 is the division sign
    // and 255 has no capital there, so both stay.
    if (Intl && c >= 224 && c <= 254 && c != 247) c -= 32;
    h = (h * 13 + c) & 0x7FF;
  }
  return int(h % 72);
}
std::string Hoja(const std::string& R) {
  const size_t b = R.rfind('/');
  return b == std::string::npos ? R : R.substr(b + 1);
}
std::string Padre(const std::string& R) {
  const size_t b = R.rfind('/');
  return b == std::string::npos ? "" : R.substr(0, b);
}
// 1990-05-17 12:34:56.5 as days, minutes and ticks since 1978-01-01.
void Fecha(std::vector<uint8_t>& D, uint32_t N, size_t Pos) {
  P(D, N, Pos, 4519);
  P(D, N, Pos + 4, 12 * 60 + 34);
  P(D, N, Pos + 8, 56 * 50 + 25);
}

}  // namespace

void SellaADF(std::vector<uint8_t>& D, uint32_t N, int Pos) {
  // The field must be zero while summing; storing the negated sum then makes all 128 longs add up
  // to 0 modulo 2^32.
  P(D, N, size_t(Pos), 0);
  uint32_t s = 0;
  for (size_t i = 0; i < B; i += 4) s += L(D, N, i);
  P(D, N, size_t(Pos), uint32_t(0) - s);
}

std::vector<uint8_t> DiscoADF(const std::vector<TEntradaADF>& E, uint8_t Flags, bool Hd,
                              const std::string& Volumen) {
  // The root sits in the middle, block 880 or 1760. CabeceraADF derives it again from the image
  // size.
  const uint32_t total = Hd ? 3520 : 1760, raiz = total / 2, mapa = raiz + 1;
  const bool ffs = Flags & 1, intl = Flags & 6;
  std::vector<uint8_t> d(total * B, 0);
  std::memcpy(d.data(), "DOS", 3);
  d[3] = Flags;
  std::vector<bool> usado(total, false);
  usado[0] = usado[1] = usado[raiz] = usado[mapa] = true;
  uint32_t sig = mapa + 1;
  // Hands out blocks upwards from just after the bitmap and wraps from the last block to 2,
  // keeping off boot blocks 0 and 1. The contents must fit the volume, since the search ends only
  // at a free block.
  auto nuevo = [&] {
    while (usado[sig]) sig = sig + 1 == total ? 2 : sig + 1;
    usado[sig] = true;
    return sig;
  };

  // Root.
  P(d, raiz, 0, 2);
  P(d, raiz, 12, 72);
  P(d, raiz, 312, 0xFFFFFFFF);
  P(d, raiz, 316, mapa);
  Fecha(d, raiz, 420);
  Bcpl(d, raiz, 432, Volumen);
  Fecha(d, raiz, 472);
  Fecha(d, raiz, 484);
  P(d, raiz, 508, 1);

  // The empty path is the root, matching what Padre returns for a top-level name. A directory must
  // come before its contents in E, or at() throws.
  std::map<std::string, uint32_t> bloque{{"", raiz}};
  for (const auto& e : E) {
    const uint32_t h = nuevo(), pa = bloque.at(Padre(e.Ruta));
    bloque[e.Ruta] = h;
    const std::string nombre = Hoja(e.Ruta);
    P(d, h, 0, 2);
    P(d, h, 4, h);
    P(d, h, 320, e.Proteccion);
    Bcpl(d, h, 328, e.Comentario);
    Fecha(d, h, 420);
    Bcpl(d, h, 432, nombre);
    P(d, h, 500, pa);
    // The new entry goes at the head of its slot's chain.
    const size_t slot = 24 + 4 * size_t(HashNombre(nombre, intl));
    P(d, h, 496, L(d, pa, slot));
    P(d, pa, slot, h);
    if (e.Dir) {
      P(d, h, 508, 2);
    } else if (!e.Enlace.empty()) {
      P(d, h, 508, 3);
      std::memcpy(&d[h * B + 24], e.Enlace.data(), e.Enlace.size());
    } else {
      P(d, h, 508, uint32_t(-3));
      P(d, h, 324, uint32_t(e.Datos.size()));
      // Without FFS each data block gives 24 bytes to its own header, so 1000 bytes take 3 blocks
      // instead of 2.
      const size_t por = ffs ? 512 : 488;
      const size_t n = (e.Datos.size() + por - 1) / por;
      std::vector<uint32_t> datos;
      for (size_t i = 0; i < n; ++i) datos.push_back(nuevo());
      // 72 pointers per block, the header's first, then extension blocks.
      uint32_t tabla = h;
      for (size_t i = 0; i < n; i += 72) {
        if (i > 0) {
          const uint32_t x = nuevo();
          P(d, tabla, 504, x);
          // An extension block is complete once its link is set; the file header waits for the
          // final pass because its fields still change.
          if (tabla != h) SellaADF(d, tabla);
          P(d, x, 0, 16);
          P(d, x, 4, x);
          P(d, x, 500, h);
          P(d, x, 508, uint32_t(-3));
          tabla = x;
        }
        const size_t k = std::min<size_t>(72, n - i);
        P(d, tabla, 8, uint32_t(k));
        // Pointers run backwards from offset 308 down to 24, so the first data block is in the
        // last slot.
        for (size_t j = 0; j < k; ++j) P(d, tabla, 24 + 4 * (71 - j), datos[i + j]);
      }
      if (tabla != h) SellaADF(d, tabla);
      if (n) P(d, h, 16, datos[0]);
      for (size_t i = 0; i < n; ++i) {
        const size_t de = i * por, cuanto = std::min(por, e.Datos.size() - de);
        if (ffs) {
          std::memcpy(&d[datos[i] * B], e.Datos.data() + de, cuanto);
          continue;
        }
        P(d, datos[i], 0, 8);
        P(d, datos[i], 4, h);
        P(d, datos[i], 8, uint32_t(i + 1));
        P(d, datos[i], 12, uint32_t(cuanto));
        P(d, datos[i], 16, i + 1 < n ? datos[i + 1] : 0);
        std::memcpy(&d[datos[i] * B + 24], e.Datos.data() + de, cuanto);
        SellaADF(d, datos[i]);
      }
    }
  }
  // Headers and root are sealed only now, because adding an entry rewrites a slot in its parent.
  for (const auto& [r, n] : bloque) SellaADF(d, n);
  // Bitmap: bit (block - 2) set when the block is free.
  for (uint32_t b = 2; b < total; ++b)
    if (!usado[b]) {
      // Block 35 is bit 1 of the long at 8; the long at 0 holds the checksum.
      const size_t pos = 4 + 4 * ((b - 2) / 32);
      P(d, mapa, pos, L(d, mapa, pos) | 1u << ((b - 2) % 32));
    }
  SellaADF(d, mapa, 0);
  return d;
}

namespace {
// The checksum at 8 of a table block over its first Largos longs.
void SellaRDB(std::vector<uint8_t>& D, uint32_t N, uint32_t Largos = 64) {
  // The length is part of the sum, so it goes in first.
  P(D, N, 4, Largos);
  P(D, N, 8, 0);
  uint32_t s = 0;
  for (size_t i = 0; i < 4 * Largos; i += 4) s += L(D, N, i);
  P(D, N, 8, uint32_t(0) - s);
}
}  // namespace

std::vector<uint8_t> DiscoRDB(const std::vector<std::vector<uint8_t>>& V,
                              const std::vector<uint32_t>& Tipos, int Rdsk) {
  constexpr uint32_t kCil = 22;
  // Two cylinders, 44 blocks, are kept for the tables, and each volume is rounded up to whole
  // cylinders. Rdsk must leave room there for the partition, FSHD and LSEG blocks.
  size_t total = 2 * kCil * B;
  for (auto& v : V) total += (v.size() + kCil * B - 1) / (kCil * B) * kCil * B;
  std::vector<uint8_t> d(total, 0);
  const uint32_t r = uint32_t(Rdsk);
  std::memcpy(&d[r * B], "RDSK", 4);
  P(d, r, 16, 512);
  P(d, r, 24, 0xFFFFFFFF);
  P(d, r, 28, V.empty() ? 0xFFFFFFFF : r + 1);
  // A file system header with a one-block segment list after the partitions, as the
  // disks that carry their file system do (unadf walks that list).
  const uint32_t fshd = r + 1 + uint32_t(V.size());
  P(d, r, 32, fshd);
  P(d, r, 36, 0xFFFFFFFF);
  P(d, r, 40, 0xFFFFFFFF);
  P(d, r, 64, uint32_t(total / B / kCil));
  P(d, r, 68, 11);
  P(d, r, 72, 2);
  P(d, r, 128, 0);
  P(d, r, 132, kCil * 2 - 1);
  P(d, r, 136, 2);
  P(d, r, 140, uint32_t(total / B / kCil) - 1);
  P(d, r, 144, kCil);
  SellaRDB(d, r);
  std::memcpy(&d[fshd * B], "FSHD", 4);
  P(d, fshd, 16, 0xFFFFFFFF);
  P(d, fshd, 32, 0x444F5301);
  P(d, fshd, 72, fshd + 1);
  SellaRDB(d, fshd);
  std::memcpy(&d[(fshd + 1) * B], "LSEG", 4);
  P(d, fshd + 1, 16, 0xFFFFFFFF);
  SellaRDB(d, fshd + 1, 128);
  uint32_t cil = 2;
  for (size_t i = 0; i < V.size(); ++i) {
    const uint32_t p = r + 1 + uint32_t(i), cils = uint32_t((V[i].size() / B + kCil - 1) / kCil);
    std::memcpy(&d[p * B], "PART", 4);
    P(d, p, 16, i + 1 < V.size() ? p + 1 : 0xFFFFFFFF);
    Bcpl(d, p, 36, "DH" + std::to_string(i));
    P(d, p, 128, 16);
    P(d, p, 132, 128);
    // The last cylinder is inclusive: volumes of 1760 and 3520 blocks take cylinders 2 to 81 and
    // 82 to 241.
    P(d, p, 140, 2);
    P(d, p, 144, 1);
    P(d, p, 148, 11);
    P(d, p, 152, 2);
    P(d, p, 164, cil);
    P(d, p, 168, cil + cils - 1);
    P(d, p, 192, Tipos.at(i));
    SellaRDB(d, p);
    std::copy(V[i].begin(), V[i].end(), d.begin() + std::ptrdiff_t(cil * kCil * B));
    cil += cils;
  }
  return d;
}

uint32_t Long(const std::vector<uint8_t>& D, uint32_t N, size_t Pos) { return L(D, N, Pos); }
void PonLong(std::vector<uint8_t>& D, uint32_t N, size_t Pos, uint32_t V) {
  P(D, N, Pos, V);
  SellaADF(D, N);
}

uint32_t CabeceraADF(const std::vector<uint8_t>& D, const std::string& Ruta, uint8_t Flags) {
  uint32_t n = uint32_t(D.size() / B / 2);
  size_t i = 0;
  while (i <= Ruta.size()) {
    const size_t f = std::min(Ruta.find('/', i), Ruta.size());
    const std::string c = Ruta.substr(i, f - i);
    // Flags must be those the volume was built with, or an accented name may hash to another slot.
    // The chain comparison is exact, case included.
    uint32_t h = L(D, n, 24 + 4 * size_t(HashNombre(c, Flags & 6)));
    while (h && std::string(reinterpret_cast<const char*>(&D[h * B + 433]), D[h * B + 432]) != c)
      h = L(D, h, 496);
    if (!h) throw std::runtime_error("no entry " + Ruta);
    n = h;
    i = f + 1;
  }
  return n;
}

std::vector<uint8_t> MuestraADF() {
  std::vector<uint8_t> texto(1000);
  for (size_t i = 0; i < texto.size(); ++i) texto[i] = uint8_t('a' + i % 26);
  return DiscoADF({Dir("s"), Fich("s/startup-sequence", texto), Fich("readme", {'h', 'i', '\n'})});
}

}  // namespace adffix
