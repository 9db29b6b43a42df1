// The writing operations: insert, new directory, delete, rename (with the attributes)
// and move. A set that changes is written whole at its new place before the old one
// is cleared, so that no crash point loses the entry.
#include <algorithm>

#include "core/codigos.h"
#include "filesystems/exfat/exfat_cache.h"
#include "filesystems/exfat/exfat_deshacer.h"

using namespace exf;

namespace {
constexpr size_t kTransferencia = 1 << 20;

// The clock is read once, so the three times agree. The caller fills in cluster, length and flags
// once it has them.
TConjunto Nuevo(const std::u16string& Nom, uint16_t Atributos) {
  TConjunto c;
  c.Nombre = Nom;
  c.Atributos = Atributos;
  Ahora(c.Modifica, c.Modifica10, c.ModificaUtc);
  c.Crea = c.Accede = c.Modifica;
  c.Crea10 = c.Modifica10;
  c.CreaUtc = c.AccedeUtc = c.ModificaUtc;
  return c;
}

// Replaces only the four bits the program handles (0x27) and keeps the rest, such as the directory
// bit: 0x31 with no attribute set in A becomes 0x10.
uint16_t AtributosDe(const TArchivo& A, uint16_t Antes) {
  uint16_t r = uint16_t(Antes & ~0x27);
  if (A.Atributos & atRO) r |= 0x01;
  if (A.Atributos & atOcu) r |= 0x02;
  if (A.Atributos & atSys) r |= 0x04;
  if (A.Atributos & atArc) r |= 0x20;
  return r;
}
}  // namespace

template <class K>
TArchivo& TSis_ExFAT::Nodo(TArchivo& Dir, const TConjunto& C, size_t S, const std::string& Nom) {
  auto cb = std::make_unique<TCallBack>();
  cb->Entrada = int32_t(S);
  cb->Cuantas = uint8_t(C.Entradas());
  TArchivo& a = TArchivo::Create<K>(*this, Dir, std::move(cb));
  PonDatos(a, C);
  a.Nombre = Nom;
  Cache(Dir).Nombres.insert(Mayus_.Sube(C.Nombre));
  return a;
}

// Writes in the order data, tables, entry set. If it stops partway, no entry names clusters that
// are unwritten or still free in the bitmap; the worst left behind is space nobody uses.
TArchivo& TSis_ExFAT::EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                                     const TOpciones&) {
  const std::u16string nom = NombreNuevo(Nom);
  TDirCache& d = DirParaNueva(Dir, nom);
  const uint64_t tam = St.Size();
  const uint64_t bpc = G_.BytesCluster();
  const uint64_t n = (tam + bpc - 1) / bpc;
  // Asked before anything is reserved or written, so a file that is too large changes nothing.
  if (n > Mapa_->Libres()) throw ESistema(T("No hay espacio"));
  TConjunto c = Nuevo(nom, 0x20);
  TDeshacer u(*this);
  bool contiguo = false;
  const TLClusters l = Reserva(uint32_t(n), contiguo);
  // About 1 MiB per round, but at least one cluster when clusters are larger than that.
  const size_t porVez = std::max<size_t>(1, kTransferencia / bpc);
  std::vector<uint8_t> b(std::min<size_t>(porVez, std::max<size_t>(size_t(n), 1)) * bpc);
  for (size_t i = 0; i < n; i += porVez) {
    const size_t k = std::min<size_t>(porVez, size_t(n) - i);
    // The last round may want less than its clusters hold. With 32 KiB clusters, 1500000 bytes
    // take 46: the first round copies 32, the second has 14 clusters (458752 bytes) but reads
    // 451424, and the other 7328 are zeroed.
    const size_t quiere = size_t(std::min<uint64_t>(k * bpc, tam - uint64_t(i) * bpc));
    const size_t leido = LeeCompleto(St, uint64_t(i) * bpc, std::span(b.data(), quiere));
    std::fill(b.begin() + long(leido), b.begin() + long(k * bpc), 0);  // the last cluster's tail
    EscribeClusters(l, i, k, b.data());
  }
  VuelcaTablas();
  // An empty file has no clusters, so l[0] would not exist; cluster 0 stands for none, and
  // BorraArchivo tests for it.
  c.Cluster = n ? l[0] : 0;
  c.Largo = c.Validos = tam;
  c.Banderas = uint8_t(kAsignable | (contiguo ? kSinCadena : 0));
  const std::vector<uint8_t> e = Entradas(c, Mayus_);
  const size_t s = Lugar(u, d, e.size() / kEntrada);
  // The entries are saved before PonConjunto changes them, so that u can put them back if the
  // write fails.
  u.Guarda(d, s, s + e.size() / kEntrada);
  PonConjunto(d, s, e);
  u.Confirma();
  return Nodo<TAr_Fichero>(Dir, c, s, Nom);
}

TArchivo& TSis_ExFAT::CreaDirectorio(TArchivo& Dir, const std::string& Nom) {
  const std::u16string nom = NombreNuevo(Nom);
  TDirCache& d = DirParaNueva(Dir, nom);
  TConjunto c = Nuevo(nom, kAtrDir);
  TDeshacer u(*this);
  bool contiguo = false;
  const TLClusters l = Reserva(1, contiguo);
  // Zeroed entries read as the end marker, so the new directory is empty from its first entry. The
  // zeros must be on the medium before the entry that names the cluster.
  const std::vector<uint8_t> ceros(G_.BytesCluster(), 0);
  EscribeClusters(l, 0, 1, ceros.data());
  VuelcaTablas();
  c.Cluster = l[0];
  c.Largo = c.Validos = G_.BytesCluster();
  // One cluster is contiguous by itself, so the flag does not depend on what Reserva reported.
  c.Banderas = kAsignable | kSinCadena;
  const std::vector<uint8_t> e = Entradas(c, Mayus_);
  const size_t s = Lugar(u, d, e.size() / kEntrada);
  u.Guarda(d, s, s + e.size() / kEntrada);
  PonConjunto(d, s, e);
  u.Confirma();
  TArchivo& a = Nodo<TAr_Dir>(Dir, c, s, Nom);
  // A new directory is known to be empty: its cache needs no read.
  auto dc = std::make_unique<TDirCache>();
  dc->Dir = &a;
  dc->Bytes = ceros;
  dc->Tramos = {{l[0], 1}};
  Caches_[&a] = std::move(dc);
  return a;
}

void TSis_ExFAT::BorraArchivo(TArchivo& A) {
  CompruebaEscritura();
  if (!A.Padre) throw ESistema(T("No se puede borrar la raíz"));
  TDirCache& d = Cache(*A.Padre);
  auto& c = A.Datos<TCallBack>();
  // Read before the set is cleared, because the name is needed afterwards to take it out of the
  // cache.
  const TConjunto antes = ConjuntoDe(A);
  {
    TDeshacer u(*this);
    u.Guarda(d, size_t(c.Entrada), size_t(c.Entrada) + c.Cuantas);
    QuitaConjunto(d, size_t(c.Entrada), c.Cuantas);
    u.Confirma();
  }
  d.Nombres.erase(Mayus_.Sube(antes.Nombre));
  c.Entrada = -1;
  // The entry is gone from the medium: should freeing its clusters fail, they stay in
  // use (lost space). A directory takes everything below it along.
  TDeshacer u(*this);
  std::vector<TArchivo*> pila{&A};
  while (!pila.empty()) {
    TArchivo* a = pila.back();
    pila.pop_back();
    const auto& k = a->Datos<TCallBack>();
    // Files with no data have cluster 0 and nothing to free.
    if (k.Cluster) Libera(k.Cluster, k.Contiguo, k.Largo);
    for (auto& h : a->Hijos) pila.push_back(h.get());
  }
  VuelcaTablas();
  u.Confirma();
  // Comes last, as the loop above still walks A and its children.
  Olvida(A);
}

void TSis_ExFAT::MueveArchivo(TArchivo& A, TArchivo& Papi) {
  CompruebaEscritura();
  if (!A.Padre) throw ESistema(T("No se puede mover la raíz"));
  if (!Papi.EsDir()) throw ESistema(T("No es un directorio"));
  if (&Papi == A.Padre) return;
  TDirCache& o = Cache(*A.Padre);
  // Both references stay good: Caches_ holds its caches through pointers, so adding one does not
  // move another.
  TDirCache& d = Cache(Papi);
  const TConjunto c = ConjuntoDe(A);
  const std::u16string clave = Mayus_.Sube(c.Nombre);
  // The name is compared in folded form, so one that differs only in case also counts as taken.
  if (d.Nombres.count(clave)) throw ESistema(T("Ya existe el archivo"));
  auto& cb = A.Datos<TCallBack>();
  const std::vector<uint8_t> e = Entradas(c, Mayus_);
  TDeshacer u(*this);
  const size_t s = Lugar(u, d, e.size() / kEntrada);
  u.Guarda(d, s, s + e.size() / kEntrada);
  u.Guarda(o, size_t(cb.Entrada), size_t(cb.Entrada) + cb.Cuantas);
  PonConjunto(d, s, e);
  QuitaConjunto(o, size_t(cb.Entrada), cb.Cuantas);
  u.Confirma();
  // The caches and the node change only after Confirma, so a failed write leaves them describing
  // the old place.
  o.Nombres.erase(clave);
  d.Nombres.insert(clave);
  cb.Entrada = int32_t(s);
}

// A arrives with the wanted name and attributes already set, while the old ones are read back from
// the directory. On failure A.Nombre gets its old value again, so the tree does not show a name
// the medium lacks.
void TSis_ExFAT::ActualizaArchivo(TArchivo& A) {
  if (!A.Padre) throw ESistema(T("No se puede renombrar la raíz"));
  auto& cb = A.Datos<TCallBack>();
  TDirCache& d = Cache(*A.Padre);
  TConjunto c;
  const TConjunto antes = ConjuntoDe(A);
  const std::string nombreAntes = cod::De16A8(antes.Nombre);
  std::u16string nom;
  try {
    CompruebaEscritura();
    nom = NombreNuevo(A.Nombre);
    // A change of case only folds to the same name, which is in the cache as this file's own, so
    // it must not count as a duplicate.
    if (Mayus_.Sube(nom) != Mayus_.Sube(antes.Nombre) && d.Nombres.count(Mayus_.Sube(nom)))
      throw ESistema(T("Ya existe el archivo"));
  } catch (...) {
    A.Nombre = nombreAntes;
    throw;
  }
  c = antes;
  c.Nombre = nom;
  c.Atributos = AtributosDe(A, antes.Atributos);
  const std::vector<uint8_t> e = Entradas(c, Mayus_);
  const size_t k = e.size() / kEntrada, s0 = size_t(cb.Entrada), k0 = cb.Cuantas;
  try {
    TDeshacer u(*this);
    // In place when it fits there (its own entries and unused ones after them) and
    // goes out in one write; else whole at a new place before the old one is cleared.
    bool cabe = s0 + k <= d.Capacidad() && UnaEscritura(d, s0, std::max(k, k0));
    // Libre also says yes from the end marker on, hence the separate test against Fin: growing in
    // place may use deleted entries but must not write over the marker. A name going from 15 to 16
    // characters needs 4 entries instead of 3, so one deleted entry must follow the set.
    for (size_t i = s0 + k0; cabe && i < s0 + k; ++i) cabe = i < d.Fin && d.Libre(i);
    size_t s = s0;
    if (cabe) {
      u.Guarda(d, s0, s0 + std::max(k, k0));
      // A shorter set leaves entries over: from 4 to 3, the fourth loses its in-use bit. It goes
      // out in the same write as the new set, so no stray secondary stays behind.
      for (size_t i = s0 + k; i < s0 + k0; ++i) d.E(i)[0] &= uint8_t(~kEnUso);
      std::copy(e.begin(), e.end(), d.E(s0));
      EscribeEntradas(d, s0, s0 + std::max(k, k0));
    } else {
      s = Lugar(u, d, k);
      u.Guarda(d, s, s + k);
      u.Guarda(d, s0, s0 + k0);
      PonConjunto(d, s, e);
      QuitaConjunto(d, s0, k0);
    }
    u.Confirma();
    // Erase before insert: after a change of case only, both keys are equal, and the other order
    // would remove the name.
    d.Nombres.erase(Mayus_.Sube(antes.Nombre));
    d.Nombres.insert(Mayus_.Sube(nom));
    cb.Entrada = int32_t(s);
    cb.Cuantas = uint8_t(k);
  } catch (...) {
    A.Nombre = nombreAntes;
    throw;
  }
}
