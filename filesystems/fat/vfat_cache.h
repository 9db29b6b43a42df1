#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "filesystems/fat/sistema_vfat.h"

namespace fatcache {
constexpr size_t kMaxRanuras = 65536;  // the most slots a FAT directory may have
using TRanura = std::array<uint8_t, 32>;
inline std::string Clave(const fat::TN10& N) { return std::string(N.begin(), N.end()); }
}  // namespace fatcache

// What the writing operations keep of a directory once they touched it: its content
// as on the medium, its chain, and the names in use, so that a long run of inserts
// into one directory costs no rescans.
struct TSis_VFAT::TDirCache {
  std::vector<uint8_t> Slots;
  TLClusters Cadena;  // empty for the fixed root region
  size_t Capacidad = 0;
  bool Fija = false;  // the FAT12/16 root: it cannot grow
  size_t Fin = 0;     // slots in use: up to the first slot whose first byte is 0
  size_t Pista = 0;   // no deleted slot lies below this one
  size_t SucioIni = SIZE_MAX, SucioFin = 0;
  std::unordered_map<std::string, int> Cortos;   // stored short names in use
  std::unordered_map<std::string, int> Nombres;  // names shown, folded, long and short
  std::unordered_map<std::string, int> Cola;     // the next ~N to try per alias prefix

  uint8_t* Slot(size_t i) { return &Slots[i * 32]; }
  void Sucio(size_t a, size_t b) {
    SucioIni = std::min(SucioIni, a);
    SucioFin = std::max(SucioFin, b);
  }
};
