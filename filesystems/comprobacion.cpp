// The consistency check of each kind of file system that has one.
#include "core/comprobacion.h"

#include "filesystems/fat/fat_comprueba.h"
#include "filesystems/fat/sistema_vfat.h"
#include "filesystems/qubide/qubide.h"
#include "filesystems/qubide/qubide_comprueba.h"

bool Comprueba(TSistema& S, THallazgos& H) {
  if (auto* f = dynamic_cast<TSis_VFAT*>(&S)) {
    fat::CompruebaVolumen(*f, H);
    return true;
  }
  if (auto* q = dynamic_cast<TSis_QubIDE*>(&S)) {
    qubide::CompruebaVolumen(*q, H);
    return true;
  }
  return false;
}
