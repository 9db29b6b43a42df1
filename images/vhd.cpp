#include "images/vhd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/lector.h"

const CIm_Virtual TIm_VHD::Clase = ClaseImagen<TIm_VHD>("TIm_VHD");

namespace {

constexpr size_t kCabeceras = 1536;  // footer copy + dynamic-disk header
constexpr uint64_t kTabla = 1536;    // where the block allocation table is read from
constexpr uint64_t kMaxEntradas = uint64_t(1) << 24;
constexpr size_t kTrozoTabla = 64 * 1024;  // the table is read and decoded in pieces

using TLector = lec::TLector<EImagen>;

bool LeeCabeceras(TStream& St, uint8_t (&h)[kCabeceras]) { return St.ReadAt(0, h) == kCabeceras; }

bool EsDinamico(const TLector& h) { return h.Be32(60) == 3 && h.Es(512, "cxsparse"); }

// The footer at the end of a fixed disk: the cookie, type 2, and a current size the
// file holds before the footer.
bool PieFijo(TStream& St, uint8_t (&P)[512]) {
  const uint64_t tam = St.Size();
  if (tam < 1024 || St.ReadAt(tam - 512, P) != 512) return false;
  TLector p(P, "Pie VHD dañado");
  return p.Es(0, "conectix") && p.Be32(60) == 2 && p.Be64(48) >= 512 && p.Be64(48) <= tam - 512;
}

// Sectors of the footer's current size; 0 where it holds none.
int64_t SectoresActuales(const TLector& P) {
  return int64_t(std::min<uint64_t>(P.Be64(48), uint64_t(1) << 62) >> 9);
}

}  // namespace

std::string TIm_VHD::Motivo(TStream& St) {
  uint8_t h[kCabeceras];
  if (LeeCabeceras(St, h) && EsDinamico(TLector(h, "Cabecera VHD dañada"))) return {};
  uint8_t p[512];
  if (PieFijo(St, p)) return {};
  if (St.Size() < kCabeceras) return "shorter than a VHD footer copy and dynamic header";
  const TLector c(h, "Cabecera VHD dañada");
  if (!c.Es(0, "conectix")) return "no \"conectix\" footer copy at 0, no fixed footer at the end";
  if (c.Be32(60) != 3) return "disk type " + std::to_string(c.Be32(60)) + ", not dynamic (3)";
  return "no \"cxsparse\" dynamic header at 512";
}

TIm_VHD::TIm_VHD(std::unique_ptr<TStream> St) : TIm_Virtual(std::move(St)) {
  Geo_.LSector = 9;
  uint8_t pie[512] = {};
  if (PieFijo(*Stream, pie)) {
    // Sectors straight from byte 0; the footer lies past the last of them, so neither a
    // read nor a write reaches it.
    Fijo = true;
    TLector p(pie, "Pie VHD dañado");
    Geo_.NPistas = p.Be16(56);
    Geo_.NCaras = p.U8(58);
    Geo_.NSectores = p.U8(59);
    Geo_.NSects = SectoresActuales(p);
    return;
  }
  uint8_t b[kCabeceras] = {};
  if (!LeeCabeceras(*Stream, b)) throw EImagen("Imagen VHD incompleta: falta la cabecera");
  // The footer's copy: size and geometry.
  TLector h(b, "Cabecera VHD dañada");
  const int64_t actuales = SectoresActuales(h);
  h.Ve(56);
  Geo_.NPistas = h.Be16();
  Geo_.NCaras = h.U8();
  Geo_.NSectores = h.U8();
  // The dynamic-disk header: the table's entries and the block size.
  h.Ve(540);
  const uint32_t pedidas = h.Be32();
  const uint32_t bloque = h.Be32();

  LBloque = bloque ? int32_t(std::lround(std::log2(double(bloque)))) : 0;
  // Blocks of one sector up to 2 GiB: anything else cannot be a block of this format.
  if (LBloque < 9 || LBloque > 31)
    throw EImagen(Formato("Tamaño de bloque VHD no válido: %d", bloque));
  B9 = LBloque - 9;
  B9M = (int64_t(1) << B9) - 1;

  // The table is read only as far as the file holds it, and at most kMaxEntradas
  // entries (32 TiB in blocks of 2 MiB): a claimed count never makes us allocate more
  // than that. Entries not read leave their blocks reading as zeros.
  const uint64_t tam = Stream->Size();
  const uint64_t caben = tam > kTabla ? (tam - kTabla) / 4 : 0;
  const uint64_t leidas = std::min<uint64_t>({pedidas, caben, kMaxEntradas});
  if (leidas < pedidas)
    Registra(Formato("Imagen VHD: la tabla de bloques declara %d entradas; se leen %d", pedidas,
                     leidas));
  NBloques = int32_t(leidas);
  BMP.resize(size_t(leidas));

  // A block's data follow its sector bitmap: one bit per sector, in whole sectors (one
  // sector for blocks up to 2 MiB).
  const uint64_t mapa = std::max<uint64_t>(1, ((uint64_t(1) << B9) / 8 + 511) / 512);
  size_t fuera = 0;
  std::vector<uint8_t> trozo;
  for (size_t i = 0; i < BMP.size();) {
    const size_t n = std::min(BMP.size() - i, kTrozoTabla / 4);
    trozo.resize(n * 4);
    if (Stream->ReadAt(kTabla + 4 * uint64_t(i), trozo) < trozo.size())
      throw EImagen("Imagen VHD incompleta: falta la tabla de bloques");
    TLector t(trozo, "Tabla de bloques VHD dañada");
    for (size_t k = 0; k < n; ++k, ++i) {
      const uint32_t e = t.Be32();
      const uint64_t datos = uint64_t(e) + mapa;
      if (e == kLibre) {
        BMP[i] = kLibre;
      } else if (datos >= kLibre || (datos << 9) >= tam) {
        // Data that would start outside the file read as zeros, like a free block.
        BMP[i] = kLibre;
        ++fuera;
      } else {
        BMP[i] = uint32_t(datos);
      }
    }
  }
  if (fuera)
    Registra(Formato("Imagen VHD: %d bloques apuntan fuera del fichero; se leen como ceros",
                     int64_t(fuera)));

  // The current size is the disk's: the geometry is rounded down from it by some
  // writers (the last sectors would be lost) and clipped at 65535 x 16 x 255 (127 GiB)
  // by all. A footer without one (0) leaves the geometry's product; one past both the
  // blocks the table declares and the geometry is damage, and stops there.
  const int64_t chs = int64_t(Geo_.NSectores) * Geo_.NPistas * Geo_.NCaras;
  const int64_t tope = std::max(int64_t(pedidas) << B9, chs);
  Geo_.NSects = actuales > 0 ? std::min(actuales, tope) : chs;
}

void TIm_VHD::LeerProps(TLineas& S) {
  S.push_back(Fijo ? "Tipo=Imagen VHD fijo" : "Tipo=Imagen VHD dinámico");
  TImagen::LeerProps(S);
}

void TIm_VHD::Lee(int64_t N, int32_t C, std::span<uint8_t> B) {
  if (Fijo) return LeeDelFlujo(0, N, C, B);
  const size_t n = Bytes(C);
  if (N < 0 || B.size() < n || N > INT64_MAX - C) throw EImagen("Petición de sectores no válida");
  // One transfer per run of sectors inside a block; sectors of unallocated blocks and
  // of blocks past the table read as zeros.
  uint8_t* p = B.data();
  int64_t s = N;
  int64_t quedan = C;
  while (quedan > 0) {
    const int64_t bloque = s >> B9;
    const int64_t dentro = s & B9M;
    const int64_t run = std::min<int64_t>(quedan, B9M + 1 - dentro);
    const size_t bytes = size_t(run) << 9;
    if (bloque >= NBloques || BMP[size_t(bloque)] == kLibre) {
      std::memset(p, 0, bytes);
    } else {
      const uint64_t pos = (uint64_t(BMP[size_t(bloque)]) + uint64_t(dentro)) << 9;
      // A block cut short by the end of the file is a damaged image, not zeros.
      if (Stream->ReadAt(pos, std::span<uint8_t>(p, bytes)) < bytes)
        throw EImagen(Formato("Imagen VHD incompleta: el sector %d no está en el fichero", s));
    }
    p += bytes;
    s += run;
    quedan -= run;
  }
}

void TIm_VHD::Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) {
  if (Fijo) return EscribeEnFlujo(0, N, C, B);
  throw EImagen("Imágen de sólo lectura");
}
