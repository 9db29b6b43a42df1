/*
 * Adds partitions while keeping the byte ranges of the opened ones disjoint, and derives lengths
 * for tables that store only starts.
 */
#include "core/esquema.h"

#include <algorithm>

#include "core/sistema_no.h"

TSistema& TEsquemaSectores::AnadeTramo(TVolumen V, const CSistema* C) {
  // An empty partition still has a place: two of them at one byte overlap.
  TTramo t{V.Inicio(), 0, Particiones.size() + 1};
  if (__builtin_add_overflow(t.Inicio, std::max<uint64_t>(V.Bytes(), 1), &t.Fin))
    t.Fin = UINT64_MAX;
  for (const TTramo& o : Tramos_) {
    // Ends are exclusive, so [0, 512) and [512, 1024) may both be opened.
    if (t.Inicio < o.Fin && o.Inicio < t.Fin) {
      const std::string m = Formato(T("se solapa con la partición %d"), int64_t(o.Numero));
      Registra(Formato("Partición %d: ", int64_t(t.Numero)) + m);
      Particiones.push_back(std::make_unique<TSis_No>(*this, std::move(V), m));
      return *Particiones.back();
    }
  }
  // Refused partitions are not recorded, so later ones are compared only with those accepted here.
  Tramos_.push_back(t);
  return C ? AnadeParticion(*C, std::move(V)) : AnadeParticion(std::move(V));
}

int64_t TEsquemaSectores::HastaLaSiguiente(int64_t LBA0,
                                           const std::vector<int64_t>& Inicios) const {
  int64_t hasta = Hard->Capacidad();
  for (int64_t q : Inicios)
    if (q > LBA0) hasta = std::min(hasta, q);
  return std::max<int64_t>(hasta - LBA0, 0);
}
