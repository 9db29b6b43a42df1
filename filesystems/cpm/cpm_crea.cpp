/*
 * Builds a whole blank disc image in memory: a 256-byte disk header, then for each track a
 * 256-byte header and nine 512-byte sectors. Geo supplies the tracks, sides and first sector
 * number; Formatos wraps TamanoDisco and CreaDisco in one entry per disc kind and container. The
 * size announced for a format and the size of the buffer both come from TamanoDisco, so they
 * agree.
 */
#include "filesystems/cpm/cpm_crea.h"

#include <cstring>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"
#include "filesystems/cpm/cpm.h"

namespace cpm {

namespace {

constexpr int kSectores = 9, kLargo = 512, kPista = 256 + kSectores * kLargo;

struct TGeo {
  int Pistas, Caras, PrimerSector;
};

TGeo Geo(TDiscoCPM T) {
  switch (T) {
    case TDiscoCPM::CpcDatos:
      return {40, 1, 0xC1};
    case TDiscoCPM::CpcSistema:
      return {40, 1, 0x41};
    case TDiscoCPM::Pcw720:
      return {80, 2, 1};
    // Pcw180 and Plus3 both land here and later share k180, so their images come out identical.
    default:
      return {40, 1, 1};
  }
}

}  // namespace

// 40 tracks on one side give 256 + 40 x 4864 = 194816, the figure Formatos shows. Both containers
// take the same room, so the second argument changes nothing.
uint64_t TamanoDisco(TDiscoCPM Tipo, bool) {
  const TGeo g = Geo(Tipo);
  return 256 + uint64_t(g.Pistas) * g.Caras * kPista;
}

TImagenNueva CreaDisco(TDiscoCPM Tipo, bool Extendida, const std::string& Etiqueta) {
  if (!Etiqueta.empty()) throw EModelo(T("Este formato no lleva etiqueta"));
  const TGeo g = Geo(Tipo);
  const int pistas = g.Pistas * g.Caras;
  // Filling everything with 0xE5 formats the sectors; the headers are then cleared and written
  // over it.
  std::vector<uint8_t> d(size_t(TamanoDisco(Tipo, Extendida)), 0xE5);
  std::memset(d.data(), 0, 256);
  std::memcpy(d.data(),
              Extendida ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
                        : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n",
              34);
  std::memcpy(&d[0x22], "SECTORAMA", 9);
  d[0x30] = uint8_t(g.Pistas);
  d[0x31] = uint8_t(g.Caras);
  // Extended keeps one size byte per track in units of 256, here 19; the plain form has a single
  // 16-bit size, 4864, for all tracks.
  if (Extendida)
    std::memset(&d[0x34], kPista / 256, size_t(pistas));
  else
    lec::PonLe16(&d[0x32], kPista);
  for (int p = 0; p < pistas; ++p) {
    uint8_t* t = &d[256 + size_t(p) * kPista];
    std::memset(t, 0, 256);
    std::memcpy(t, "Track-Info\r\n", 12);
    // Sides alternate within a track: with two sides, p = 3 is track 1, side 1.
    t[0x10] = uint8_t(p / g.Caras), t[0x11] = uint8_t(p % g.Caras);
    t[0x12] = 1, t[0x13] = 2;  // double density, MFM
    t[0x14] = 2, t[0x15] = kSectores, t[0x16] = 0x52, t[0x17] = 0xE5;
    for (int s = 0; s < kSectores; ++s) {
      uint8_t* e = &t[0x18 + 8 * s];
      // Numbering from 0xC1, 0x41 or 1 is what lets TSis_CPM::Geometria tell the kinds of disc
      // apart.
      e[0] = t[0x10], e[1] = t[0x11], e[2] = uint8_t(g.PrimerSector + s), e[3] = 2;
      if (Extendida) lec::PonLe16(&e[6], kLargo);
    }
  }
  // The disk specification in the first sector, as the PCW and +3 read it (a CPC reads
  // its discs by sector numbers and ignores it): kind, sides, tracks, sectors, sector
  // size, reserved tracks, block size, directory blocks, gaps.
  static const uint8_t k180[10] = {0, 0, 40, 9, 2, 1, 3, 2, 0x2A, 0x52};
  static const uint8_t kSis[10] = {0, 0, 40, 9, 2, 2, 3, 2, 0x2A, 0x52};
  static const uint8_t k720[10] = {3, 0x81, 80, 9, 2, 1, 4, 4, 0x2A, 0x52};
  // Offset 512 is the first sector's data, past the two 256-byte headers; data discs keep 0xE5
  // there.
  if (Tipo != TDiscoCPM::CpcDatos)
    std::memcpy(&d[512],
                Tipo == TDiscoCPM::Pcw720       ? k720
                : Tipo == TDiscoCPM::CpcSistema ? kSis
                                                : k180,
                10);
  TImagenNueva r;
  // Read before the move, which may empty d.
  r.Tamano = d.size();
  r.Pon(0, std::move(d));
  return r;
}

}  // namespace cpm

namespace {
TFormatoNuevo Cpm(const char* Nombre, const char* Tam, cpm::TDiscoCPM Tipo, bool Extendida) {
  TFormatoNuevo f =
      FormatoFijo(Nombre, Tam, cpm::TamanoDisco(Tipo, Extendida),
                  [=](const std::string& E) { return cpm::CreaDisco(Tipo, Extendida, E); });
  f.Sectores = false;
  return f;
}
}  // namespace

const std::vector<TFormatoNuevo>& TSis_CPM::Formatos() {
  using cpm::TDiscoCPM;
  static const std::vector<TFormatoNuevo> f = {
      Cpm("cpc-data", "194816 (CPC data format, DSK)", TDiscoCPM::CpcDatos, false),
      Cpm("cpc-data-edsk", "194816 (CPC data format, Extended DSK)", TDiscoCPM::CpcDatos, true),
      Cpm("cpc-system", "194816 (CPC system format, DSK)", TDiscoCPM::CpcSistema, false),
      Cpm("cpc-system-edsk", "194816 (CPC system format, Extended DSK)", TDiscoCPM::CpcSistema,
          true),
      Cpm("pcw-180k", "194816 (PCW single sided, DSK)", TDiscoCPM::Pcw180, false),
      Cpm("pcw-180k-edsk", "194816 (PCW single sided, Extended DSK)", TDiscoCPM::Pcw180, true),
      Cpm("pcw-720k", "778496 (PCW double sided, DSK)", TDiscoCPM::Pcw720, false),
      Cpm("pcw-720k-edsk", "778496 (PCW double sided, Extended DSK)", TDiscoCPM::Pcw720, true),
      Cpm("plus3", "194816 (+3 disc, DSK)", TDiscoCPM::Plus3, false),
      Cpm("plus3-edsk", "194816 (+3 disc, Extended DSK)", TDiscoCPM::Plus3, true),
  };
  return f;
}
