/*
 * Works on one floppy drive through a fresh TIm_HardLL for each action, and turns geometries into
 * texts and back. Detection stores its result in the global FMTActual, and formatting later takes
 * its geometry from there, so whoever formats must have set it first, by detection or otherwise.
 */
#include "hardware/bajo_nivel.h"

#include <cstdlib>

#include "core/edicion.h"
#include "core/texto.h"

std::string NombreUnidad(int Unidad) { return Formato("FdRaw%d", Unidad == 1 ? 1 : 0); }

std::unique_ptr<TIm_HardLL> AbreUnidad(int Unidad) {
  return std::make_unique<TIm_HardLL>("/dev/" + NombreUnidad(Unidad));
}

TFMT DetectaUnidad(int Unidad) {
  auto d = AbreUnidad(Unidad);
  d->DetectaFMT();
  FMTActual = d->FMT();
  return FMTActual;
}

std::string TextoDetectado(const TFMT& F) {
  return Formato(
      Edicion().Ingles ? "Detected: C:%d, H:%d, S:%d, N:%d" : "Detectado: C:%d, H:%d, S:%d, N:%d",
      F.C, F.H, F.S, F.N);
}

std::string TextoFormateando() { return Edicion().Ingles ? "Formating..." : "Formateando..."; }

void FormateaUnidad(int Unidad, const std::function<void(int)>& Progreso) {
  auto d = AbreUnidad(Unidad);
  const TFMT f = FMTActual;
  TArrId ids(size_t(f.S));
  // Sector IDs run from 1 and the size code is the same for the whole disk; cylinder and head are
  // filled in for each track below.
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = {0, 0, uint8_t(i + 1), uint8_t(f.N)};
  for (int c = 0; c < f.C; ++c) {
    if (Progreso) Progreso(c);
    for (int h = 0; h < f.H; ++h) {
      for (auto& i : ids) {
        i.Cyl = uint8_t(c);
        i.Head = uint8_t(h);
      }
      d->Formatea(c, c, h, h, kRellenoFormato, ids);
    }
  }
  d->Vuelca();  // a failure is the format's, not a line in the log at the close
}

const std::array<TPreajuste, 6>& Preajustes() {
  // Our choice of the usual values: MFM, the drives' own rates, the format gaps the PC
  // and the CPC lay down.
  static const std::array<TPreajuste, 6> p{{
      {"5,25\" DD", {40, 2, 9, 2, 10, 0x50, 2, 0x40}},
      {"5,25\" HD", {80, 2, 15, 2, 10, 0x54, 0, 0x40}},
      {"3,5 DD", {80, 2, 9, 2, 10, 0x50, 2, 0x40}},
      {"3,5 HD", {80, 2, 18, 2, 10, 0x6C, 0, 0x40}},
      {"3\" CF2 SS", {40, 1, 9, 2, 10, 0x52, 2, 0x40}},
      {"3\" CF2 DS", {40, 2, 9, 2, 10, 0x52, 2, 0x40}},
  }};
  return p;
}

// "80x2x18x512" gives C=80, H=2, S=18 and N=2, since 128 << 2 is 512. F keeps its other fields,
// and is untouched when false is returned.
bool LeeGeometria(const std::string& Texto, TFMT& F) {
  long v[4];
  const char* p = Texto.c_str();
  for (int i = 0; i < 4; ++i) {
    char* fin = nullptr;
    v[i] = std::strtol(p, &fin, 10);
    // No digits leave fin at p. The limit is 128 << 7, the longest sector the search below can
    // match.
    if (fin == p || v[i] <= 0 || v[i] > 16384) return false;
    p = fin;
    if (i < 3 && *p++ != 'x') return false;
  }
  if (*p) return false;
  int n = 0;
  while (n < 8 && (128L << n) != v[3]) ++n;
  // A length such as 600 is no power-of-two multiple of 128.
  if (n == 8) return false;
  TFMT r = F;
  r.C = int32_t(v[0]);
  r.H = int32_t(v[1]);
  r.S = int32_t(v[2]);
  r.N = n;
  if (!FMTNoValido(r).empty()) return false;
  F = r;
  return true;
}
