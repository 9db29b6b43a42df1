/*
 * Guesses the sector size and geometry of a headerless image and reads and writes its sectors from
 * byte 0 of the stream. GeometriaRaw takes the sector size from the extension or a volume
 * descriptor. It then looks the sector count up in a floppy table, falls back to GeometriaCHS, and
 * lets a record found in the content override both. The constructor stores the result in Geo_,
 * whose LSector scales every later transfer.
 */
#include "core/imagen_raw.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/edicion.h"

const CIm_Virtual TIm_Raw::Clase = ClaseImagen<TIm_Raw>("TIm_Raw");

namespace {

std::string ExtensionMayus(const std::string& Nombre) {
  size_t barra = Nombre.find_last_of('/');
  size_t punto = Nombre.find_last_of('.');
  // A dot before the last slash belongs to a directory, so "/d.x/img" has no extension.
  if (punto == std::string::npos || (barra != std::string::npos && punto < barra)) return {};
  std::string e = Nombre.substr(punto + 1);
  for (auto& c : e) c = char(std::toupper(static_cast<unsigned char>(c)));
  return e;
}

bool Lee4(TStream& St, uint64_t Pos, uint8_t (&b)[4]) { return St.ReadAt(Pos, b) == 4; }

// The hard-disk cylinder-head-sector split of T sectors; all zero above the limit.
void GeometriaCHS(int64_t T, int32_t& Pistas, int32_t& Caras, int32_t& Sectores) {
  // With T = 100000, 17 sectors give ch = 5882, then 6 heads and 980 cylinders: 99960 sectors, so
  // the last 40 fall outside the geometry. Below 68 sectors Pistas comes out zero.
  Pistas = Caras = Sectores = 0;
  if (T > 65535LL * 16 * 255) return;
  int64_t ch;
  if (T > 65535LL * 16 * 63) {
    Caras = 16;
    Sectores = 255;
    ch = T / 255;
  } else {
    Sectores = 17;
    ch = T / 17;
    Caras = int32_t(std::max<int64_t>((ch + 1023) / 1024, 4));
    if (ch >= int64_t(Caras) * 1024 || Caras > 16) {
      Sectores = 31;
      Caras = 16;
      ch = T / 31;
    }
    if (ch >= int64_t(Caras) * 1024) {
      Sectores = 63;
      Caras = 16;
      ch = T / 63;
    }
  }
  Pistas = int32_t(ch / Caras);
}

}  // namespace

TGeometria GeometriaRaw(const std::string& Nombre, uint64_t Tamano, TStream& St) {
  TGeometria g;
  const std::string ext = ExtensionMayus(Nombre);
  // LSector is a power of two: 8 means 256 bytes, 9 means 512. The tests under LSector == 9 are
  // skipped for these extensions.
  g.LSector = (ext == "D64" || ext == "TRD") ? 8 : ext == "XDF" ? 10 : 9;

  // An ISO 9660 volume descriptor's identifier in the second byte of sector 16.
  if (g.LSector == 9 && Tamano > 65536) {
    uint8_t b[4];
    if (Lee4(St, 32769, b) && std::memcmp(b, "CD00", 4) == 0) g.LSector = 11;
  }
  g.NSects = int64_t(Tamano >> g.LSector);

  if (g.LSector == 9) {
    struct Fila {
      int64_t N;
      int32_t P, C, S, L;
    };
    static const Fila tabla[] = {{320, 40, 1, 8, 9},   {360, 40, 1, 9, 9},  {640, 40, 2, 8, 9},
                                 {720, 40, 2, 9, 9},   {1440, 80, 2, 9, 9}, {2400, 80, 2, 15, 9},
                                 {2880, 80, 2, 18, 9}, {5760, 80, 2, 36, 9}};
    const Fila* f = nullptr;
    static const Fila ql315 = {315, 35, 1, 18, 8};
    // The row changes the sector size too: 315 sectors of 512 bytes are the same 161280 bytes as
    // 35 tracks of 18 sectors of 256.
    if (g.NSects == 315 && Edicion().Geometria315) f = &ql315;
    for (auto& t : tabla)
      if (t.N == g.NSects) f = &t;
    if (f) {
      g.NPistas = f->P;
      g.NCaras = f->C;
      g.NSectores = f->S;
      g.LSector = f->L;
    } else {
      GeometriaCHS(g.NSects, g.NPistas, g.NCaras, g.NSectores);
    }

    // Dragon DOS disks kept with 512-byte granularity: the geometry record and its
    // complement at byte 252 of the first sector of track 20.
    if ((g.NPistas == 40 || g.NPistas == 80) && (g.NCaras == 1 || g.NCaras == 2) &&
        g.NSectores == 9) {
      // The offsets are 20 * 9 * 512 + 252 for one side and twice that track offset, plus 252, for
      // two. Zeroed bytes fail ok(), since 0 ^ 0 is not 255.
      uint8_t b[4] = {};
      auto ok = [&] { return (b[0] ^ b[2]) == 255 && (b[1] ^ b[3]) == 255; };
      if (!(Lee4(St, 92412, b) && ok())) {
        std::memset(b, 0, 4);
        Lee4(St, 184572, b);
      }
      // The second byte counts both sides: 36 becomes two sides of 18 sectors.
      if (ok() && (b[0] == 40 || b[0] == 80) && (b[1] == 18 || b[1] == 36)) {
        g.LSector = 8;
        g.NSectores = 18;
        g.NPistas = b[0];
        g.NCaras = b[1] <= 18 ? 1 : 2;
      }
    }
  }
  if (g.LSector == 10 && g.NSects == 1232) {
    g.NPistas = 77;
    g.NCaras = 2;
    g.NSectores = 8;
  }
  // Makes the count agree with the geometry; without cylinders the count from the file size
  // stands.
  if (g.NPistas > 0)
    g.NSects = int32_t(uint32_t(g.NPistas) * uint32_t(g.NCaras) * uint32_t(g.NSectores));
  return g;
}

TIm_Raw::TIm_Raw(std::unique_ptr<TStream> St) : TIm_Virtual(std::move(St)) {
  // St has already been moved from, so the probe must go through Stream.
  Geo_ = GeometriaRaw(Stream->FileName(), Stream->Size(), *Stream);
}

void TIm_Raw::LeerProps(TLineas& S) {
  S.push_back(T("Tipo=Imagen RAW"));
  TImagen::LeerProps(S);
}

// A geometry may claim more sectors than the file holds (a Dragon record, say): those
// are refused like any other sector past the end.
void TIm_Raw::Lee(int64_t N, int32_t C, std::span<uint8_t> B) { LeeDelFlujo(0, N, C, B); }

void TIm_Raw::Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) {
  EscribeEnFlujo(0, N, C, B);
}
