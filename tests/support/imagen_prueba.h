#pragma once
// A raw image in memory with the geometry a test or fuzzer chooses: the raw image
// guesses its own from size and name, and an image's geometry is fixed once built.
#include <memory>

#include "core/imagen_raw.h"

class TIm_Prueba : public TIm_Raw {
 public:
  TIm_Prueba(std::unique_ptr<TStream> St, const TGeometria& G, bool Rw = true)
      : TIm_Raw(std::move(St)) {
    Geo_ = G;
    RW_ = Rw;
  }
  // Sectors of 2^L bytes, as many as the stream holds, and no CHS geometry.
  static std::unique_ptr<TIm_Prueba> DeSectores(std::unique_ptr<TStream> St, int32_t L,
                                                bool Rw = true) {
    TGeometria g;
    g.LSector = L;
    g.NSects = int64_t(St->Size() >> L);
    return std::make_unique<TIm_Prueba>(std::move(St), g, Rw);
  }
  // The raw image's own guess, changed afterwards by the setters below.
  explicit TIm_Prueba(std::unique_ptr<TStream> St) : TIm_Raw(std::move(St)) {}

  void PonLSector(int32_t L) { Geo_.LSector = L; }
  void PonNSects(int64_t N) { Geo_.NSects = N; }
  void PonNCaras(int32_t N) { Geo_.NCaras = N; }
  void PonNSectores(int32_t N) { Geo_.NSectores = N; }
  void PonRW(bool Rw) { RW_ = Rw; }
  void PonShiftJIS() { ShiftJIS_ = true; }
};

// The first sector of a file system's partition in the scheme's sectors; -1 for a
// file system on the whole disk.
inline int64_t SectorInicial(const TSistema& S) {
  const TVolumen& v = S.Particion();
  return v.Entero() ? -1 : int64_t(v.Inicio() >> v.LSector());
}
