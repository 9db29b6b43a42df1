#pragma once
// Partition schemes whose partitions are runs of the disk's sectors (MBR and GPT, PC-98,
// QL, the null scheme). The base adds partitions, refusing one that overlaps an earlier
// one.
#include <vector>

#include "core/modelo.h"

class TEsquemaSectores : public TDisco {
 public:
  using TDisco::TDisco;

 protected:
  // Adds the partition of volume V with file-system class C (null: the registry's
  // choice). One that overlaps a partition opened before (real tables never overlap) is
  // shown as the null file system saying so, and not opened: a table that names one
  // volume many times costs one tree, and no two open file systems share a sector.
  TSistema& AnadeTramo(TVolumen V, const CSistema* C);
  // For tables that give only starts: the sectors from LBA0 up to the next of Inicios
  // above it, or up to the disk's end.
  int64_t HastaLaSiguiente(int64_t LBA0, const std::vector<int64_t>& Inicios) const;

 private:
  struct TTramo {
    uint64_t Inicio, Fin;  // bytes [Inicio, Fin) on the medium
    size_t Numero;         // in Particiones, from 1
  };
  std::vector<TTramo> Tramos_;  // the partitions opened
};
