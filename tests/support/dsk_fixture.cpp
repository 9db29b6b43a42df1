/*
 * Builds CPC disc images in memory, in layers. CrudoCPM lays out a CP/M volume as plain logical
 * sectors, DeCrudo cuts such a run of bytes into tracks of nine sectors, and Construye writes
 * track descriptions as a standard or extended DSK file. Tests can enter at Construye to give odd
 * sector IDs, status bytes or missing tracks.
 */
#include "tests/support/dsk_fixture.h"

#include <cstring>

namespace dskfix {

std::vector<uint8_t> Construye(bool Ext, int Pistas, int Caras, const std::vector<TPis>& P,
                               uint16_t TamPista) {
  std::vector<uint8_t> f(256, 0);
  std::memcpy(
      f.data(),
      Ext ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n",
      34);
  f[48] = uint8_t(Pistas);
  f[49] = uint8_t(Caras);
  if (!Ext) {
    // The default is 4864 bytes, 0x1300, stored low byte first as 00 13.
    const uint16_t t = TamPista ? TamPista : 256 + 9 * 512;
    f[50] = uint8_t(t);
    f[51] = uint8_t(t >> 8);
  }
  for (size_t k = 0; k < P.size(); ++k) {
    const TPis& p = P[k];
    if (p.Ausente) continue;
    const size_t ini = f.size();
    f.resize(ini + 256, 0);
    std::memcpy(&f[ini], "Track-Info\r\n", 12);
    // Blocks go side by side within a cylinder: with two sides, k = 3 is track 1, side 1.
    f[ini + 16] = uint8_t(k / size_t(Caras ? Caras : 1));
    f[ini + 17] = uint8_t(k % size_t(Caras ? Caras : 1));
    f[ini + 20] = p.N;
    f[ini + 21] = uint8_t(p.S.size());
    f[ini + 22] = 0x52;
    f[ini + 23] = 0xE5;
    // 24 + 29 x 8 = 256, so 29 descriptors fill the block header exactly.
    for (size_t i = 0; i < p.S.size() && i < 29; ++i) {
      uint8_t* it = &f[ini + 24 + 8 * i];
      const TSec& s = p.S[i];
      it[0] = s.C;
      it[1] = s.H;
      it[2] = s.R;
      it[3] = s.N;
      it[4] = s.ST1;
      it[5] = s.ST2;
      if (Ext) {
        it[6] = uint8_t(s.Datos.size());
        it[7] = uint8_t(s.Datos.size() >> 8);
      }
    }
    for (size_t i = 0; i < p.S.size(); ++i) {
      const auto& d = p.S[i].Datos;
      if (Ext) {
        f.insert(f.end(), d.begin(), d.end());
      } else {
        // The standard layout stores no lengths, so every sector takes the size given by the
        // track's code: short data is filled with E5 and long data cut.
        std::vector<uint8_t> r(size_t(128) << p.N, 0xE5);
        std::memcpy(r.data(), d.data(), std::min(d.size(), r.size()));
        f.insert(f.end(), r.begin(), r.end());
      }
    }
    if (Ext) {
      // Sizes in the table are in units of 256 bytes and include the track header: nine sectors of
      // 512 give 4864 / 256 = 19. The table has room for 204 entries before the 256-byte file
      // header ends.
      f.resize((f.size() + 255) / 256 * 256, 0);
      if (k < 204) f[52 + k] = uint8_t((f.size() - ini) / 256);
    } else {
      f.resize(ini + (TamPista ? TamPista : 256 + 9 * 512), 0);
    }
  }
  return f;
}

std::vector<uint8_t> DeCrudo(const std::vector<uint8_t>& Crudo, uint8_t Primero, bool Ext,
                             int Pistas, int Caras, bool Entrelazado) {
  static const int orden[9] = {0, 5, 1, 6, 2, 7, 3, 8, 4};
  std::vector<TPis> p(size_t(Pistas * Caras));
  for (size_t k = 0; k < p.size(); ++k)
    for (int i = 0; i < 9; ++i) {
      const int r = Entrelazado ? orden[i] : i;
      TSec s;
      s.C = uint8_t(k / size_t(Caras));
      s.H = uint8_t(k % size_t(Caras));
      s.R = uint8_t(Primero + r);
      s.Datos.assign(512, 0xE5);
      // The place in Crudo follows the sector number and not its position in the list, so
      // interleaving changes the stored order but not the logical contents.
      const size_t o = (k * 9 + size_t(r)) * 512;
      for (size_t j = 0; j < 512 && o + j < Crudo.size(); ++j) s.Datos[j] = Crudo[o + j];
      p[k].S.push_back(s);
    }
  return Construye(Ext, Pistas, Caras, p);
}

}  // namespace dskfix

namespace dskfix {

std::vector<uint8_t> CrudoCPM(const std::vector<TFicheroCPM>& F, size_t Reservados,
                              size_t Sectores) {
  std::vector<uint8_t> d(Sectores * 512, 0xE5);
  const size_t base = Reservados * 512;
  // Blocks 0 and 1 hold the directory, 64 x 32 = 2048 bytes, so data starts at block 2.
  int entrada = 0, bloque = 2;
  for (auto& f : F) {
    const size_t registros = (f.Datos.size() + 127) / 128;
    const size_t bloques = (f.Datos.size() + 1023) / 1024;
    size_t k = 0;
    // The body runs at least once, so an empty file still gets an entry.
    do {
      uint8_t* e = &d[base + size_t(entrada++) * 32];
      std::memset(e, 0, 32);
      e[0] = f.Usr;
      std::memcpy(e + 1, f.Nombre11.data(), 11);
      e[12] = uint8_t(k);
      // Each entry covers 16 blocks, or 128 records. A file of 20000 bytes has 157 records and 20
      // blocks: the first entry takes 128 and 16, the second 29 and 4.
      const size_t resto = registros - k * 128;
      e[15] = uint8_t(resto > 128 ? 128 : resto);
      for (size_t j = 0; j < 16 && k * 16 + j < bloques; ++j) {
        const size_t b = size_t(bloque++);
        e[16 + j] = uint8_t(b);
        const size_t desde = (k * 16 + j) * 1024;
        std::memset(&d[base + b * 1024], 0x1A, 1024);
        for (size_t i = 0; i < 1024 && desde + i < f.Datos.size(); ++i)
          d[base + b * 1024 + i] = f.Datos[desde + i];
      }
      ++k;
    } while (k * 16 < bloques);
  }
  return d;
}

}  // namespace dskfix
