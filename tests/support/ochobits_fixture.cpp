/*
 * Builds sample disks for the 8-bit formats as byte vectors: TR-DOS, Commodore 1541, Dragon DOS
 * and the EPL image container. Each disk builder places the file data in free sectors, then
 * records where it went in the directory and the free-space data. The EPL functions form a chain:
 * PistasEPL cuts a raw disk into tracks, CuerpoEPL adds track headers, EmpaquetaEPL compresses the
 * result and ImagenEPL wraps it in text records. The Muestra functions give fixed samples, and the
 * EPL one carries the Dragon one. Contents come from Relleno, so a test can compute the expected
 * bytes again.
 */
#include "tests/support/ochobits_fixture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ochofix {

// 13 x 256 is a multiple of 256, so i * 13 alone would repeat in each 256-byte sector. The last
// term shifts each sector by 5 from the one before, which lets a test notice sectors read in the
// wrong order.
std::vector<uint8_t> Relleno(size_t N, uint8_t Semilla) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(Semilla + i * 13 + (i >> 8) * 5);
  return d;
}

// ---------------------------------------------------------------- TR-DOS

std::vector<uint8_t> DiscoTRD(const std::vector<TFicheroTRD>& F, uint8_t TipoDisco) {
  // Bit 0 selects 40 tracks instead of 80 and bit 3 one side instead of two: type 0x16 has
  // neither, so it gives 160 tracks.
  const int pistas = ((TipoDisco & 1) ? 40 : 80) * ((TipoDisco & 8) ? 1 : 2);
  std::vector<uint8_t> d(size_t(pistas) * 16 * 256, 0);
  int libre = 16;  // logical sector: track 1, sector 0
  for (size_t i = 0; i < F.size(); ++i) {
    uint8_t* e = &d[i * 16];
    std::memset(e, ' ', 8);
    std::memcpy(e, F[i].Nombre.data(), std::min<size_t>(8, F[i].Nombre.size()));
    e[8] = uint8_t(F[i].Tipo);
    const size_t largo = F[i].Datos.size();
    e[11] = uint8_t(largo);
    e[12] = uint8_t(largo >> 8);
    // Files lie one after another with no gaps. In MuestraTRD the first takes 27 sectors from 16,
    // so the second starts at 43: sector 11 of track 2.
    const int sectores = int((largo + 255) / 256);
    e[13] = uint8_t(sectores);
    e[14] = uint8_t(libre % 16);
    e[15] = uint8_t(libre / 16);
    std::copy(F[i].Datos.begin(), F[i].Datos.end(), d.begin() + size_t(libre) * 256);
    libre += sectores;
  }
  // Sector 8 follows the eight directory sectors and describes the disk: first free sector and
  // track, type, file count and free sectors.
  uint8_t* s = &d[8 * 256];
  s[225] = uint8_t(libre % 16);
  s[226] = uint8_t(libre / 16);
  s[227] = TipoDisco;
  s[228] = uint8_t(F.size());
  const int libres = pistas * 16 - libre;
  s[229] = uint8_t(libres);
  s[230] = uint8_t(libres >> 8);
  s[231] = 0x10;
  std::memset(s + 234, ' ', 9);
  std::memcpy(s + 245, "TESTDISK", 8);
  return d;
}

std::vector<uint8_t> MuestraTRD() {
  return DiscoTRD({{"SCREEN", 'C', Relleno(6912, 3)}, {"GAME", 'B', Relleno(300, 9)}});
}

// ---------------------------------------------------------------- Commodore 1541

namespace {
int SectoresPista(int T) { return T <= 17 ? 21 : T <= 24 ? 19 : T <= 30 ? 18 : 17; }
}  // namespace

// Counts the sectors of all the tracks before T, which start at 1: SectorC64(18, 0) is 17 x 21 =
// 357. Asking for the track after the last gives the size of the disk, 683 sectors for 35 tracks.
int SectorC64(int T, int S) {
  int r = 0;
  for (int t = 1; t < T; ++t) r += SectoresPista(t);
  return r + S;
}

std::vector<uint8_t> DiscoD64(const std::vector<TFicheroC64>& F, int Pistas, bool MapaErrores) {
  const int total = SectorC64(Pistas + 1, 0);
  std::vector<uint8_t> d(size_t(total) * 256 + (MapaErrores ? size_t(total) : 0), 0);
  if (MapaErrores) std::fill(d.begin() + total * 256, d.end(), uint8_t(1));  // 1: no error
  std::vector<std::vector<bool>> usado(size_t(Pistas) + 1);
  for (int t = 1; t <= Pistas; ++t) usado[size_t(t)].assign(size_t(SectoresPista(t)), false);
  auto blq = [&](int T, int S) { return &d[size_t(SectorC64(T, S)) * 256]; };
  usado[18][0] = true;

  // Directory blocks 18/1, 18/4, ... eight entries each.
  const int ndir = std::max<int>(1, int((F.size() + 7) / 8));
  std::vector<int> dirs;
  // The step wraps within the 19 sectors of track 18: after 16 it gives 0, which is in use, as is
  // 1, so the next block is 18/2.
  for (int i = 0, s = 1; i < ndir; ++i, s = (s + 3) % 19) {
    while (usado[18][size_t(s)]) s = (s + 1) % 19;
    usado[18][size_t(s)] = true;
    dirs.push_back(s);
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    uint8_t* b = blq(18, dirs[i]);
    // The first two bytes link to the next directory block; track 0 marks the last one.
    b[0] = i + 1 < dirs.size() ? 18 : 0;
    b[1] = i + 1 < dirs.size() ? uint8_t(dirs[i + 1]) : 0xFF;
  }

  int pista = 1, sector = 0;
  for (size_t f = 0; f < F.size(); ++f) {
    // A given track moves the allocation there, and later files without one carry on from that
    // point.
    if (F[f].Pista) pista = F[f].Pista, sector = 0;
    const auto& datos = F[f].Datos;
    // 254 data bytes fit beside the two link bytes. An empty file still takes one block, because
    // its entry must point at something.
    const size_t nb = std::max<size_t>(1, (datos.size() + 253) / 254);
    std::vector<std::pair<int, int>> cadena;
    for (size_t k = 0; k < nb; ++k) {
      for (;;) {
        // Track 18 belongs to the directory, so file data jumps over it.
        if (pista == 18) pista = 19, sector = 0;
        if (pista > Pistas) throw std::runtime_error("D64 fixture: disk full");
        const int n = SectoresPista(pista);
        // Takes the first free sector from the wanted one onwards, wrapping round; once all n have
        // been seen in use, the search goes on to the next track.
        int s = sector % n, vistos = 0;
        while (usado[size_t(pista)][size_t(s)] && vistos < n) s = (s + 1) % n, ++vistos;
        if (vistos < n) {
          sector = s;
          break;
        }
        ++pista;
        sector = 0;
      }
      usado[size_t(pista)][size_t(sector)] = true;
      cadena.emplace_back(pista, sector);
      // Consecutive blocks are spaced ten sectors apart. In MuestraD64 the first file takes 1/0,
      // 1/10 and 1/20, and the next starts at 30 % 21, sector 9.
      sector += 10;
    }
    // Written in a second pass, since each block needs the address of the one after it.
    for (size_t k = 0; k < nb; ++k) {
      uint8_t* b = blq(cadena[k].first, cadena[k].second);
      const size_t desde = k * 254, n = std::min<size_t>(254, datos.size() - desde);
      std::copy(datos.begin() + desde, datos.begin() + desde + n, b + 2);
      if (k + 1 < nb) {
        b[0] = uint8_t(cadena[k + 1].first);
        b[1] = uint8_t(cadena[k + 1].second);
      } else {
        b[0] = 0;
        // In the last block this byte is the position of the last byte used: 255 for a full block,
        // 1 for an empty file.
        b[1] = uint8_t(n + 1);
      }
    }
    // Entries are 32 bytes, and the first one in a block shares its bytes 0 and 1 with the link,
    // so the fields start at byte 2.
    uint8_t* e = blq(18, dirs[f / 8]) + (f % 8) * 32;
    e[2] = F[f].Tipo;
    e[3] = uint8_t(cadena[0].first);
    e[4] = uint8_t(cadena[0].second);
    std::memset(e + 5, 0xA0, 16);
    std::memcpy(e + 5, F[f].Nombre.data(), std::min<size_t>(16, F[f].Nombre.size()));
    e[30] = uint8_t(nb);
    e[31] = uint8_t(nb >> 8);
  }

  uint8_t* bam = blq(18, 0);
  bam[0] = 18;
  bam[1] = 1;
  bam[2] = 0x41;
  bam[3] = 0;
  // Done after all allocation, from the final state of usado. Each track has a free count and a
  // bitmap with 1 for free: an untouched track 1 reads 21, FF, FF, 1F. The map covers tracks 1 to
  // 35, so Pistas must not be less than 35.
  for (int t = 1; t <= 35; ++t) {
    uint8_t* m = bam + 4 * t;
    for (int s = 0; s < SectoresPista(t); ++s)
      if (!usado[size_t(t)][size_t(s)]) {
        ++m[0];
        m[1 + s / 8] |= uint8_t(1 << (s % 8));
      }
  }
  std::memset(bam + 0x90, 0xA0, 27);
  std::memcpy(bam + 0x90, "TEST DISK", 9);
  std::memcpy(bam + 0xA2, "ID", 2);
  std::memcpy(bam + 0xA5, "2A", 2);
  return d;
}

std::vector<uint8_t> MuestraD64() {
  return DiscoD64({{"MY GAME", 0x82, Relleno(3 * 254, 1)}, {"NOTES", 0x81, Relleno(254, 2)}});
}

// ---------------------------------------------------------------- Dragon DOS

size_t EntradaDragon(int Caras, int E) {
  // Entries start two sectors into the directory track, ten of 25 bytes in each sector: entry 23
  // is in sector 4 of the track, at byte 75.
  return (size_t(PistaDragon(Caras)) + 2) * 256 + size_t(E / 10) * 256 + size_t(E % 10) * 25;
}

namespace {
// The first 1440 sectors take 180 bytes; the bitmap then goes on in the next sector, as 1440 / 8 +
// 76 = 256.
size_t ByteBitmap(int S) { return S < 1440 ? size_t(S / 8) : size_t(S / 8) + 76; }
}  // namespace

bool LibreDragon(const std::vector<uint8_t>& Disco, int Caras, int S) {
  return (Disco[size_t(PistaDragon(Caras)) * 256 + ByteBitmap(S)] >> (S % 8)) & 1;
}

std::vector<uint8_t> DiscoDragon(const std::vector<TFicheroDragon>& F, int Pistas, int Caras,
                                 bool Boot) {
  const int total = Pistas * Caras * 18;
  std::vector<uint8_t> d(size_t(total) * 256, 0);
  const int dir = PistaDragon(Caras);
  uint8_t* bmp = &d[size_t(dir) * 256];
  auto marca = [&](int S, bool Libre) {
    uint8_t& b = bmp[ByteBitmap(S)];
    b = Libre ? uint8_t(b | (1 << (S % 8))) : uint8_t(b & ~(1 << (S % 8)));
  };
  // A set bit means free. The first 16 sectors and the 18 of the directory track start as used.
  for (int s = 0; s < total; ++s) marca(s, s >= 16 && (s < dir || s >= dir + 18));
  bmp[252] = uint8_t(Pistas);
  bmp[253] = uint8_t(18 * Caras);
  // The geometry bytes are followed by their complements, so a reader can check them.
  bmp[254] = uint8_t(~bmp[252]);
  bmp[255] = uint8_t(~bmp[253]);
  if (Boot) std::memcpy(&d[3 * 256], "OS", 2);

  int siguiente = 16, entrada = 0;
  // Hands out sectors in rising order, stepping over the directory track and marking each as used.
  auto toma = [&] {
    while (siguiente >= dir && siguiente < dir + 18) ++siguiente;
    if (siguiente >= total) throw std::runtime_error("Dragon fixture: disk full");
    marca(siguiente, false);
    return siguiente++;
  };
  for (const auto& f : F) {
    const int sectores = int((f.Datos.size() + 255) / 256);
    const int trozos = std::max(1, std::min(f.Trozos, sectores));
    std::vector<std::pair<int, int>> bloques;  // first sector, count
    int hechos = 0;
    for (int k = 0; k < trozos && sectores; ++k) {
      // Spreads the remainder over the first blocks: 30 sectors in 18 pieces give twelve blocks of
      // 2 and six of 1.
      const int n = sectores / trozos + (k < sectores % trozos ? 1 : 0);
      const int primero = toma();
      for (int i = 1; i < n; ++i) toma();
      bloques.emplace_back(primero, n);
      std::copy(f.Datos.begin() + size_t(hechos) * 256,
                f.Datos.begin() + std::min(f.Datos.size(), size_t(hechos + n) * 256),
                d.begin() + size_t(primero) * 256);
      hechos += n;
      if (k + 1 < trozos) ++siguiente;  // a free sector between the blocks
    }
    // Entries: four blocks in the first, seven in each continuation.
    size_t b = 0;
    bool primera = true;
    int anterior = -1;
    do {
      const int e = entrada++;
      uint8_t* p = &d[EntradaDragon(Caras, e)];
      std::memset(p, 0, 25);
      if (anterior >= 0) {
        uint8_t* a = &d[EntradaDragon(Caras, anterior)];
        // Byte 24 of the earlier entry now holds the number of its continuation instead of a byte
        // count, so only a file's last entry keeps the size of the final sector.
        a[0] |= 0x20;
        a[24] = uint8_t(e);
      }
      // Blocks take three bytes each. After the name there is room for four, 12 + 4 x 3 = 24, just
      // short of byte 24. The 18 blocks of the large sample file need three entries: 4 + 7 + 7.
      size_t cabe = 7, off = 1;
      if (primera) {
        p[0] = f.Protegido ? 0x02 : 0;
        std::memcpy(p + 1, f.Nombre.data(), std::min<size_t>(8, f.Nombre.size()));
        std::memcpy(p + 9, f.Ext.data(), std::min<size_t>(3, f.Ext.size()));
        cabe = 4;
        off = 12;
      } else {
        p[0] = 0x01;
      }
      for (size_t i = 0; i < cabe && b < bloques.size(); ++i, ++b) {
        p[off + 3 * i] = uint8_t(bloques[b].first >> 8);
        p[off + 3 * i + 1] = uint8_t(bloques[b].first);
        p[off + 3 * i + 2] = uint8_t(bloques[b].second);
      }
      p[24] = uint8_t(f.Datos.size() % 256);
      anterior = e;
      primera = false;
    } while (b < bloques.size());
  }
  // Unused entries must not stay zero, as a zero flag byte is what an unprotected file's first
  // entry has.
  for (int e = entrada; e < 160; ++e) d[EntradaDragon(Caras, e)] = 0x08;
  return d;
}

std::vector<uint8_t> MuestraDragon() {
  return DiscoDragon({{"HELLO", "BAS", Relleno(300, 2)}, {"BIG", "DAT", Relleno(7524, 1), 18}});
}

// ---------------------------------------------------------------- EPL

std::vector<uint8_t> DatosPistaEPL(const TPistaEPL& P) {
  // The size code gives 128 << Codigo bytes per sector, so code 1 is 256. The seed depends on
  // cylinder and side, which makes neighbouring tracks differ.
  return Relleno(size_t(P.Sectores) << (P.Codigo + 7), uint8_t(P.Cil * 2 + P.Cara + 1));
}

std::vector<uint8_t> CuerpoEPL(const std::vector<TPistaEPL>& P) {
  std::vector<uint8_t> c;
  for (const auto& p : P) {
    const std::vector<uint8_t> datos = p.Datos.empty() ? DatosPistaEPL(p) : p.Datos;
    // The header has 16 fixed bytes, one byte per sector rounded up to 16, then four ID bytes per
    // sector, and the whole is rounded up again. For 18 sectors: 16 + 32 + 72 = 120, stored as
    // 128.
    const size_t m = (size_t(p.Sectores) + 15) / 16 * 16;
    const size_t cab = (16 + m + 4 * size_t(p.Sectores) + 15) / 16 * 16;
    std::vector<uint8_t> b(cab, 0);
    b[4] = uint8_t(datos.size());
    b[5] = uint8_t(datos.size() >> 8);
    b[6] = uint8_t(cab);
    b[7] = uint8_t(cab >> 8);
    b[8] = '1';
    b[9] = uint8_t(p.Cil);
    b[10] = uint8_t(p.Cara);
    b[11] = uint8_t(p.Sectores);
    for (int i = 0; i < p.Sectores; ++i) {
      uint8_t* id = &b[16 + m + 4 * size_t(i)];
      id[0] = uint8_t(p.Cil);
      id[1] = uint8_t(p.Cara);
      id[2] = uint8_t(i + 1);
      id[3] = uint8_t(p.Codigo);
    }
    c.insert(c.end(), b.begin(), b.end());
    c.insert(c.end(), datos.begin(), datos.end());
  }
  // A block of type '0' with no data closes the list of tracks.
  std::vector<uint8_t> fin(16, 0);
  fin[8] = '0';
  c.insert(c.end(), fin.begin(), fin.end());
  return c;
}

std::vector<uint8_t> EmpaquetaEPL(const std::vector<uint8_t>& Cuerpo) {
  std::vector<uint8_t> r;
  for (size_t i = 0; i < Cuerpo.size();) {
    const uint8_t v = Cuerpo[i];
    size_t n = 1;
    while (i + n < Cuerpo.size() && Cuerpo[i + n] == v && n < 255) ++n;
    // A packed run costs three bytes, so it pays from four on. The marker value F1 is packed even
    // when single, or it would read as the start of a run. Runs stop at 255: 300 zeros become F1
    // 00 FF and F1 00 2D.
    if (n >= 4 || v == 0xF1) {
      r.insert(r.end(), {0xF1, v, uint8_t(n)});
    } else {
      r.insert(r.end(), Cuerpo.begin() + i, Cuerpo.begin() + i + n);
    }
    i += n;
  }
  return r;
}

std::vector<uint8_t> ImagenEPL(const std::vector<uint8_t>& Cuerpo, int Registros, bool Cola) {
  std::vector<uint8_t> r;
  for (int i = 0; i < Registros; ++i) {
    std::string reg = (i % 2 ? "\\\\ made for the tests, record " : "** EPL disk image, record ") +
                      std::to_string(i + 1);
    // Each text record is exactly 80 bytes, filled with spaces, and the two openings alternate.
    reg.resize(80, ' ');
    r.insert(r.end(), reg.begin(), reg.end());
  }
  r.insert(r.end(), Cuerpo.begin(), Cuerpo.end());
  if (Cola) {
    std::string c = "trailer of the image";
    c.resize(512, ' ');
    r.insert(r.end(), c.begin(), c.end());
  }
  return r;
}

std::vector<TPistaEPL> PistasEPL(const std::vector<uint8_t>& Disco, int Pistas, int Caras,
                                 int Sectores, int Codigo) {
  std::vector<TPistaEPL> r;
  const size_t pista = size_t(Sectores) << (Codigo + 7);
  for (int c = 0; c < Pistas; ++c)
    for (int h = 0; h < Caras; ++h) {
      // Tracks are taken with the side changing fastest; Disco must hold all Pistas x Caras of
      // them.
      const size_t desde = (size_t(c) * Caras + h) * pista;
      r.push_back({c, h, Sectores, Codigo,
                   std::vector<uint8_t>(Disco.begin() + desde, Disco.begin() + desde + pista)});
    }
  return r;
}

std::vector<uint8_t> MuestraEPL() {
  return ImagenEPL(EmpaquetaEPL(CuerpoEPL(PistasEPL(MuestraDragon(), 40, 1, 18, 1))));
}

}  // namespace ochofix
