// The consistency check of each kind of file system that has one.
#include "core/comprobacion.h"

#include "core/texto.h"
#include "filesystems/cpm/cpm.h"
#include "filesystems/cpm/cpm_comprueba.h"
#include "filesystems/fat/fat_comprueba.h"
#include "filesystems/fat/sistema_vfat.h"
#include "filesystems/qubide/qubide.h"
#include "filesystems/qubide/qubide_comprueba.h"

namespace {
const std::string& Sufijo() { return T(": el volumen se abre solo para lectura"); }
}  // namespace

// The suffix must stay last, because EsAvisoSoloLectura knows such a line only by its ending.
std::string ConAvisoSoloLectura(const std::string& Dano) { return Dano + Sufijo(); }

// The size test guards the subtraction: on a shorter line it would wrap and compare would throw.
bool EsAvisoSoloLectura(const std::string& Linea) {
  const std::string& s = Sufijo();
  return Linea.size() >= s.size() && Linea.compare(Linea.size() - s.size(), s.size(), s) == 0;
}

// The concrete class picks the checker. False means that no check ran, so an empty H then says
// nothing about the volume.
bool Comprueba(TSistema& S, THallazgos& H) {
  if (auto* f = dynamic_cast<TSis_VFAT*>(&S)) {
    fat::CompruebaVolumen(*f, H);
    return true;
  }
  if (auto* q = dynamic_cast<TSis_QubIDE*>(&S)) {
    qubide::CompruebaVolumen(*q, H);
    return true;
  }
  if (auto* c = dynamic_cast<TSis_CPM*>(&S)) {
    cpm::CompruebaVolumen(*c, H);
    return true;
  }
  return false;
}
