#pragma once
// Consistency of a FAT volume. The chain check is shared: the file system runs it on
// its tree when it opens (damage a write could spread makes it read-only), the full
// check (names, "." and "..", FAT copies, FSInfo) runs it on the entries it reads raw.
#include <cstdint>
#include <vector>

#include "core/comprobacion.h"
#include "filesystems/fat/fat_tabla.h"

class TSis_VFAT;

namespace fat {

struct TCadenaEntrada {
  uint32_t Cluster;  // first cluster, 0 when none
  int64_t Largo;     // file length, -1 for a directory
};

enum class TFalloCadena {
  Bucle,       // the chain comes back onto itself
  Compartido,  // the cluster is on another entry's chain too
  Sale,        // the chain goes to a free, reserved or bad cluster, or past the volume
  Corta,       // fewer clusters than the file size needs
  Larga,       // more clusters than the file size needs
};

struct TFallo {
  TFalloCadena Tipo;
  size_t Entrada;                    // index into the entries
  size_t Otra;                       // the other entry of a shared cluster
  uint32_t Cluster;                  // where it happens
  uint64_t Tiene = 0, Necesita = 0;  // clusters on the chain and clusters the size needs
};

struct TCadenas {
  std::vector<TFallo> Fallos;
  // Clusters in use that no entry's chain reaches, as the first cluster of each lost
  // chain and its length.
  std::vector<std::pair<uint32_t, uint32_t>> Perdidas;
  uint32_t Libres = 0;  // free clusters in the table
};

TCadenas CompruebaCadenas(const TTablaFAT& Tabla, const TGeometria& G,
                          const std::vector<TCadenaEntrada>& Entradas);

// Damage a write could spread: shared clusters or a loop.
bool Grave(const TFallo& F);

// The first sector of each differing stretch of Copia against Primera (both the bytes
// the clusters need), at most Max of them.
std::vector<uint32_t> SectoresDistintos(const std::vector<uint8_t>& Primera,
                                        const std::vector<uint8_t>& Copia, int32_t BSec,
                                        size_t Max);

// The whole check of an open volume, reading it again from the medium.
void CompruebaVolumen(TSis_VFAT& S, THallazgos& H);

}  // namespace fat
