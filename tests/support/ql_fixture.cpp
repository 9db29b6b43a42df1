/*
 * Builds QL hard disk and floppy images in memory, byte by byte. In TQubIDE the map at byte 256 of
 * V records which blocks are taken: Toma finds a free one, Ocupa claims it and PonLibres brings
 * the header's count into line. Fichero and Directorio do this for a new child and then enter it
 * in its parent through Slot, so the parent must exist first. DiscoQL places finished volumes on a
 * disk and writes the table; Disquete fills a floppy in logical order and then moves its sectors
 * to their physical places.
 */
#include "tests/support/ql_fixture.h"

#include <stdexcept>

namespace qlfix {

namespace {
void Be16(std::vector<uint8_t>& V, size_t O, uint16_t X) {
  V.at(O) = uint8_t(X >> 8);
  V.at(O + 1) = uint8_t(X);
}
void Be32(std::vector<uint8_t>& V, size_t O, uint32_t X) {
  Be16(V, O, uint16_t(X >> 16));
  Be16(V, O + 2, uint16_t(X));
}
uint16_t LeeBe16(const std::vector<uint8_t>& V, size_t O) {
  return uint16_t((V.at(O) << 8) | V.at(O + 1));
}
constexpr uint16_t kDuenoMapa = 0xFE00;  // owner word of the map's own blocks
}  // namespace

// Largo includes these 64 bytes, so callers add them to the size of the data.
std::vector<uint8_t> Cabecera(uint32_t Largo, uint8_t Tipo, const std::string& Nombre,
                              uint16_t NFich, uint32_t Par0, uint32_t FechaUpd) {
  std::vector<uint8_t> h(64, 0);
  Be32(h, 0, Largo);
  h[5] = Tipo;
  Be32(h, 6, Par0);
  Be16(h, 14, uint16_t(Nombre.size()));
  for (size_t i = 0; i < Nombre.size() && i < 36; ++i) h[16 + i] = uint8_t(Nombre[i]);
  Be32(h, 52, FechaUpd);
  Be16(h, 58, NFich);
  return h;
}

// The map's blocks are claimed before the root's, so the root starts right after them: with 3 map
// blocks and 2 root blocks, the root gets 3 and 4. RaizBloques must be at least 1, since the
// root's first block is written to.
TQubIDE::TQubIDE(uint16_t Total, uint16_t SecBlk, uint16_t BloquesMapa, uint16_t RaizBloques)
    : SecBlk_(SecBlk), Total_(Total) {
  V.assign(size_t(Total) * SecBlk * 512, 0);
  V[0] = 'Q', V[1] = 'L', V[2] = 'W', V[3] = '1';
  Be16(V, 24, Total);
  Be16(V, 32, SecBlk);
  Be16(V, 48, BloquesMapa);  // also table entry 0's "used" word; its start (50) is 0
  for (int b = 0; b < Total; ++b) {
    V[256 + 4 * size_t(b)] = 0xFF;  // free: FF 00 00 00
  }
  for (int b = 0; b < BloquesMapa; ++b) Ocupa(b, kDuenoMapa, uint16_t(b));
  TDir raiz{0, {}, 0};
  for (int i = 0; i < RaizBloques; ++i) {
    const int b = Toma();
    Ocupa(b, 0, uint16_t(i));
    raiz.Bloques.push_back(b);
  }
  Dirs_.push_back(raiz);
  Be32(V, Bloque(raiz.Bloques[0]), 64);  // record 0 only
  PonLibres();
}

// Gives the lowest free block without claiming it. Unless Ocupa follows, the next call returns the
// same one.
int TQubIDE::Toma() {
  for (int b = 0; b < Total_; ++b)
    if (V[256 + 4 * size_t(b)] == 0xFF) return b;
  throw std::runtime_error("fixture volume full");
}

// Leaves the free count stale; callers finish with PonLibres. An owner with high byte 0xFF would
// read as free.
void TQubIDE::Ocupa(int B, uint16_t Dueno, uint16_t Indice) {
  Be16(V, 256 + 4 * size_t(B), Dueno);
  Be16(V, 258 + 4 * size_t(B), Indice);
}

void TQubIDE::Mapa(int B, uint16_t Dueno, uint16_t Indice) {
  Ocupa(B, Dueno, Indice);
  PonLibres();
}

void TQubIDE::Libera(int B) {
  Be32(V, 256 + 4 * size_t(B), 0xFF000000u);
  PonLibres();
}

int TQubIDE::Libres() const {
  int n = 0;
  for (int b = 0; b < Total_; ++b) n += V[256 + 4 * size_t(b)] == 0xFF;
  return n;
}

void TQubIDE::PonLibres() { Be16(V, 20, uint16_t(Libres())); }

TQubIDE::TDir& TQubIDE::Busca(int Numero) {
  for (auto& d : Dirs_)
    if (d.Numero == Numero) return d;
  throw std::runtime_error("fixture: no such directory");
}

// Follows the block list, as a directory's blocks need not be adjacent: with 512-byte blocks, Pos
// 576 is byte 64 of the second. Past the last block, at() throws, so directories never grow.
size_t TQubIDE::ByteDe(const TDir& D, size_t Pos) const {
  const size_t B = size_t(SecBlk_) * 512;
  return Bloque(D.Bloques.at(Pos / B)) + Pos % B;
}

void TQubIDE::Slot(int Dir, int S, const std::vector<uint8_t>& R) {
  TDir& d = Busca(Dir);
  for (size_t i = 0; i < 64; ++i) V[ByteDe(d, size_t(S) * 64 + i)] = R.at(i);
  // The length in record 0 only goes up: slot 1 makes it 128, and rewriting a lower slot later
  // leaves it alone.
  const uint32_t fin = uint32_t(S + 1) * 64;
  const size_t l = ByteDe(d, 0);
  const uint32_t ahora = (uint32_t(LeeBe16(V, l)) << 16) | LeeBe16(V, l + 2);
  if (ahora < fin) Be32(V, l, fin);
  if (S > d.Slots) d.Slots = S;
}

// The file takes the number of its first block. Header and data run on as one stream, so 700 bytes
// make 764 and fill two blocks of 512. Salto sets how many blocks are skipped between one block of
// the file and the next.
int TQubIDE::Fichero(int Dir, const std::string& Nombre, const std::vector<uint8_t>& Datos,
                     uint8_t Tipo, int Salto) {
  const size_t B = size_t(SecBlk_) * 512;
  const size_t largo = 64 + Datos.size();
  const size_t n = (largo + B - 1) / B;
  std::vector<int> bl;
  for (size_t k = 0; k < n; ++k) {
    const int b = Toma();
    Ocupa(b, 0, 0);  // reserved; owner set below
    bl.push_back(b);
    // Fillers hold the gap so that the next Toma goes beyond it; none follow the last block. On an
    // empty stretch, Salto = 1 gives b, b+2, b+4.
    for (int s = 0; s < Salto && k + 1 < n; ++s) Ocupa(Toma(), 0xFD00, uint16_t(s));
  }
  const int num = bl[0];
  const auto h = Cabecera(uint32_t(largo), Tipo, Nombre, uint16_t(num));
  std::vector<uint8_t> c = h;
  c.insert(c.end(), Datos.begin(), Datos.end());
  for (size_t k = 0; k < n; ++k) {
    Ocupa(bl[k], uint16_t(num), uint16_t(k));
    for (size_t i = 0; i < B && k * B + i < c.size(); ++i) V[Bloque(bl[k]) + i] = c[k * B + i];
  }
  // Blocks taken only to make the gaps are released again.
  for (int b = 0; b < Total_; ++b)
    if (LeeBe16(V, 256 + 4 * size_t(b)) == 0xFD00) Be32(V, 256 + 4 * size_t(b), 0xFF000000u);
  TDir& d = Busca(Dir);
  Slot(Dir, d.Slots + 1, h);
  PonLibres();
  return num;
}

// Bloques must be at least 1, because the first block gives the directory its number.
int TQubIDE::Directorio(int Dir, const std::string& Nombre, int Bloques) {
  const size_t B = size_t(SecBlk_) * 512;
  TDir nd{0, {}, 0};
  for (int k = 0; k < Bloques; ++k) {
    const int b = Toma();
    Ocupa(b, 0, 0);
    nd.Bloques.push_back(b);
  }
  nd.Numero = nd.Bloques[0];
  for (int k = 0; k < Bloques; ++k) Ocupa(nd.Bloques[size_t(k)], uint16_t(nd.Numero), uint16_t(k));
  // The parent's entry carries the full allocated size, 1024 for two blocks of 512, while the
  // directory's own record 0 starts at 64 and grows through Slot.
  const auto h = Cabecera(uint32_t(Bloques * B), 255, Nombre, uint16_t(nd.Numero));
  // Its own record 0: length of record 0 alone, type directory.
  Be32(V, Bloque(nd.Bloques[0]), 64);
  V[Bloque(nd.Bloques[0]) + 5] = 255;
  // Added before Busca, so that growing Dirs_ cannot invalidate the reference taken next.
  Dirs_.push_back(nd);
  TDir& d = Busca(Dir);
  Slot(Dir, d.Slots + 1, h);
  PonLibres();
  return nd.Numero;
}

// Swaps the bytes of each word; a second call restores the order, and an odd last byte stays put.
void Intercambia(std::vector<uint8_t>& B) {
  for (size_t i = 0; i + 1 < B.size(); i += 2) std::swap(B[i], B[i + 1]);
}

std::vector<uint8_t> DiscoQL(const std::vector<TParticionQL>& P, uint16_t Unidad,
                             bool Intercambiado) {
  size_t fin = 512;
  // Inicio counts units of Unidad sectors: start 2 with units of 3 is byte 3072.
  for (auto& p : P) fin = std::max(fin, size_t(p.Inicio) * Unidad * 512 + p.Volumen.size());
  std::vector<uint8_t> d(fin, 0);
  for (auto& p : P)
    std::copy(p.Volumen.begin(), p.Volumen.end(),
              d.begin() + long(size_t(p.Inicio) * Unidad * 512));
  // The table: entries 0-7 at 48, 8-31 at 96; a used entry has a non-zero first word.
  for (int i = 48; i < 80; ++i) d[size_t(i)] = 0;
  // A volume at sector 0 has just been copied over the table's place, so both ranges are cleared
  // before the entries go in.
  for (int i = 96; i < 192; ++i) d[size_t(i)] = 0;
  Be16(d, 28, Unidad);
  int sig = 0;
  for (auto& p : P) {
    // An explicit Entrada also moves the counter, so the next entry without one follows it.
    const int e = p.Entrada >= 0 ? p.Entrada : sig;
    sig = e + 1;
    const size_t o = e < 8 ? 48 + 4 * size_t(e) : 96 + 4 * size_t(e - 8);
    // Entry 0 shares its first word with the first volume's map size.
    const uint16_t usado = e == 0 ? uint16_t((P[0].Volumen[48] << 8) | P[0].Volumen[49]) : 1;
    // A zero word would make the entry look unused, so it becomes 1.
    Be16(d, o, usado ? usado : 1);
    Be16(d, o + 2, p.Inicio);
  }
  // Last, because everything above is written in QL byte order.
  if (Intercambiado) Intercambia(d);
  return d;
}

std::vector<uint8_t> Disquete(const TDisqueteQL& D) {
  const int porPista = D.HD ? 18 : 9, porCil = 2 * porPista, total = 80 * porCil;
  const int secBlk = 3;
  std::vector<uint8_t> logi = D.Logi;
  if (logi.empty()) {
    // Sector order within a track; bit 7 selects the second side. At 18 sectors, steps of 5 give
    // 0, 5, 10, 15, 2 and so on.
    const int p9[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
    for (int i = 0; i < porCil; ++i) {
      const int j = i % porPista;
      const int sec = porPista == 9 ? p9[j] : (j * 5) % 18;  // coprime steps: a permutation
      logi.push_back(uint8_t((i >= porPista ? 0x80 : 0) | sec));
    }
  }
  std::vector<uint8_t> img(size_t(total) * 512, 0);
  std::vector<uint8_t> log(size_t(total) * 512, 0);  // the disk in logical order
  const int nbTotal = total / secBlk;
  const int nbMapa = D.HD ? 2 : 1;
  // Header (logical sector 0 is physical sector 0).
  const char* id = D.HD ? "QL5B" : "QL5A";
  for (int i = 0; i < 4; ++i) log[size_t(i)] = uint8_t(id[i]);
  for (int i = 0; i < 10; ++i) log[4 + size_t(i)] = uint8_t("SAMPLE    "[i]);
  Be16(log, 24, uint16_t(total));
  Be16(log, 26, uint16_t(porPista));
  Be16(log, 28, uint16_t(porCil));
  Be16(log, 30, 80);
  Be16(log, 32, uint16_t(secBlk));
  Be16(log, 38, D.Skew);
  for (size_t i = 0; i < logi.size() && i < 36; ++i) log[40 + i] = logi[i];
  // Map: 3 bytes per block from 96: file number (12 bits), block index (12 bits).
  auto mapa = [&](int b, int f, int i) {
    // File 5, index 1 is stored as 00 50 01.
    const size_t o = 96 + 3 * size_t(b);
    log[o] = uint8_t(f >> 4);
    log[o + 1] = uint8_t(((f & 15) << 4) | ((i >> 8) & 15));
    log[o + 2] = uint8_t(i);
  };
  for (int b = 0; b < nbTotal; ++b) mapa(b, 0xFDF, 0xFFF);  // free
  int sig = 0;
  for (int k = 0; k < nbMapa; ++k) mapa(sig++, 0xF80, k);
  const int dirBlk = sig++;
  mapa(dirBlk, 0, 0);
  const size_t B = size_t(secBlk) * 512;
  // The directory is one block of 1536 bytes, 24 records with its own first, so at most 23 files
  // fit.
  std::vector<uint8_t> dir(B, 0);
  int slot = 0;
  for (auto& f : D.Ficheros) {
    ++slot;
    // A free slot still uses up its number but gets no blocks and stays zero, because a file's
    // number here is its slot.
    if (f.Libre) continue;
    std::vector<uint8_t> c = Cabecera(uint32_t(64 + f.Datos.size()), 0, f.Nombre, 0);
    c.insert(c.end(), f.Datos.begin(), f.Datos.end());
    const size_t n = (c.size() + B - 1) / B;
    for (size_t k = 0; k < n; ++k) {
      const int b = sig++;
      mapa(b, slot, int(k));
      for (size_t i = 0; i < B && k * B + i < c.size(); ++i) log[size_t(b) * B + i] = c[k * B + i];
    }
    for (size_t i = 0; i < 64; ++i) dir[size_t(slot) * 64 + i] = c[i];
  }
  Be32(dir, 0, uint32_t((slot + 1) * 64));
  for (size_t i = 0; i < B; ++i) log[size_t(dirBlk) * B + i] = dir[i];
  Be16(log, 34, 0);
  Be16(log, 36, uint16_t((slot + 1) * 64));
  // Blocks are handed out in sequence, so sig is the number taken. With no files, a 1440-sector
  // disk has 480 - 2 = 478 free blocks, or 1434 sectors.
  Be16(log, 20, uint16_t((nbTotal - sig) * secBlk));
  Be16(log, 22, uint16_t(total));
  // Logical sectors to physical places.
  for (int a = 0; a < total; ++a) {
    const int cyl = a / porCil;
    const uint8_t L = logi[size_t(a % porCil)];
    // The skew turns each cylinder a little further. With 9 sectors, the default order and Skew 2,
    // logical sector 19 is cylinder 1, L = 3, and lands at 18 + (3 + 2) % 9 = 23.
    const int f =
        cyl * porCil + ((L & 0x80) ? porPista : 0) + ((L & 127) + cyl * D.Skew) % porPista;
    std::copy(log.begin() + long(a) * 512, log.begin() + long(a + 1) * 512,
              img.begin() + long(f) * 512);
  }
  return img;
}

// Gives the physical sector number, not a byte offset, for logical sector A, by the same formula
// as Disquete but with the geometry read from the image's own header.
int64_t FisicoDisquete(const std::vector<uint8_t>& I, int64_t A) {
  const int porPista = LeeBe16(I, 26), porCil = LeeBe16(I, 28), skew = LeeBe16(I, 38);
  const int64_t cyl = A / porCil;
  const uint8_t L = I.at(40 + size_t(A % porCil));
  return cyl * porCil + ((L & 0x80) ? porPista : 0) + ((L & 127) + cyl * skew) % porPista;
}

}  // namespace qlfix
