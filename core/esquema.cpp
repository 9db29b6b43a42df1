/*
 * Maps partition sectors to image sectors and keeps partitions apart. Every read and write goes
 * through SectorDeImagen before reaching Hard, with the scheme's conversion applied after a read
 * or before a write. AnadeTramo records in Tramos_ the run of each partition it accepts and
 * compares later ones against them.
 */
#include "core/esquema.h"

#include <algorithm>
#include <cstring>

#include "core/edicion.h"
#include "core/sistema_no.h"

int64_t SectorDeImagen(const TImagen& H, int64_t N, int32_t C, const TCallBack* CBack) {
  if (N < 0 || C < 0) throw EDisco(Formato("Sector fuera del disco: %d", N));
  const auto* p = dynamic_cast<const TCBParticion*>(CBack);
  if (!p) return N;
  // A negative NSects sets no end. Subtracting avoids overflow in N + C: with 100 sectors, N = 98
  // and C = 3 fail because 3 > 2.
  if (p->NSects >= 0 && (N > p->NSects || C > p->NSects - N))
    throw EDisco(Formato(T("Sector %d fuera de la partición (%d sectores)"), std::max(N, p->NSects),
                         p->NSects));
  int64_t r = 0;
  // The shift keeps the sector's byte offset within int64_t.
  if (__builtin_add_overflow(N, p->LBA0, &r) || r < 0 || r > (INT64_MAX >> H.LSector))
    throw EDisco(Formato("Sector fuera del disco: %d", N));
  return r;
}

void TEsquemaSectores::LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B,
                                   const TCallBack* CBack) {
  Hard->LeeSectores(SectorDeImagen(*Hard, N, C, CBack), C, B);
  if (ConvierteBytes()) Convierte(B.first(Hard->Bytes(C)));
}

void TEsquemaSectores::EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                                       const TCallBack* CBack) {
  const int64_t s = SectorDeImagen(*Hard, N, C, CBack);
  if (!ConvierteBytes()) return Hard->EscribeSectores(s, C, B);
  const size_t n = Hard->Bytes(C);
  // Checked before the copy, which would otherwise read past the end of B.
  if (B.size() < n) throw EDisco("Petición de sectores no válida");
  std::vector<uint8_t> copia(B.begin(), B.begin() + long(n));
  Convierte(copia);
  Hard->EscribeSectores(s, C, copia);
}

TSistema& TEsquemaSectores::AnadeTramo(std::unique_ptr<TCBParticion> CB, const CSistema* C) {
  // An empty partition still has a place: two of them at one sector overlap.
  const int64_t n = CB->NSects >= 0 ? CB->NSects : SectoresDe(CB.get());
  TTramo t{CB->LBA0, 0, Particiones.size() + 1};
  if (__builtin_add_overflow(t.Inicio, std::max<int64_t>(n, 1), &t.Fin)) t.Fin = INT64_MAX;
  for (const TTramo& o : Tramos_) {
    // Ends are exclusive, so [0, 100) and [100, 200) do not overlap.
    if (t.Inicio < o.Fin && o.Inicio < t.Fin) {
      const std::string m = Formato(T("se solapa con la partición %d"), int64_t(o.Numero));
      Registra(Formato("Partición %d: ", int64_t(t.Numero)) + m);
      // The refused partition takes its number in Particiones but not a run in Tramos_, so it
      // blocks no later one.
      Particiones.push_back(std::make_unique<TSis_No>(*this, std::move(CB), m));
      return *Particiones.back();
    }
  }
  Tramos_.push_back(t);
  return C ? AnadeParticion(*C, std::move(CB)) : AnadeParticion(std::move(CB));
}

int64_t TEsquemaSectores::HastaLaSiguiente(int64_t LBA0,
                                           const std::vector<int64_t>& Inicios) const {
  int64_t hasta = Hard->Capacidad();
  // Inicios may be unsorted and include LBA0 itself: from 63 with starts 1000 and 63, the result
  // is 937 if the disk reaches that far.
  for (int64_t q : Inicios)
    if (q > LBA0) hasta = std::min(hasta, q);
  return std::max<int64_t>(hasta - LBA0, 0);
}

const CSistema* SistemaRegistrado(const char* Clase) {
  for (auto& r : Edicion().ListaSistemas)
    if (std::strcmp(r.Clase->Clase, Clase) == 0) return r.Clase;
  return nullptr;
}
