// Writing FAT volumes. Every operation checks what it needs (names, free clusters,
// directory room) before the first write. The writes are ordered so that a crash
// between any two of them never leaves an entry on freed clusters nor loses one:
// - a new file: its data, then the FAT (every copy, each changed sector once), then
//   its directory slots;
// - a deletion: the slots marked deleted (0xE5; nothing moves, so no other entry is
//   rewritten), then the FAT;
// - a rename or a move: where the old slots, the new ones and the free slots between
//   them go out in one write, that write turns the old entry into the new one;
//   otherwise (the new slots lie elsewhere in the directory, across a gap in its
//   chain, or in another directory) the new entry is written first and the old one
//   marked deleted after it. A crash in between leaves two entries on one chain,
//   which a checker reports as shared clusters and mends by keeping one, never one
//   entry fewer. A directory moved gets its new ".." in between, so that it names
//   the parent of one of its two entries all along.
// An entry's long-name slots and its short entry go out in one write wherever they
// lie in one run of sectors.
// An operation that fails puts the in-memory FAT and directory back as they were and
// writes what it had changed on the medium back as far as the medium lets it.
#include <algorithm>
#include <cstring>

#include "core/lector.h"
#include "filesystems/fat/sistema_vfat.h"
#include "filesystems/fat/vfat_cache.h"

using fatcache::Clave;
using fatcache::TRanura;

namespace {
// Large enough for the host stream to write each transfer straight out.
constexpr size_t kTransferencia = 1 << 20;
}  // namespace

void TSis_VFAT::EscribeClusters(const TLClusters& L, size_t Desde, size_t N, const uint8_t* B,
                                TEscritura Modo) {
  const size_t bpc = G_.BytesPorCluster;
  for (size_t i = Desde; i < Desde + N;) {
    size_t j = i + 1;
    while (j < Desde + N && L[j] == L[j - 1] + 1) ++j;
    EscribeSectores(G_.ClusterASector(L[i]), int32_t((j - i) * G_.SecPerClus),
                    std::span(B + (i - Desde) * bpc, (j - i) * bpc), Modo);
    i = j;
  }
}

void TSis_VFAT::VuelcaFAT() {
  const std::vector<uint32_t> s = Fat_->TomaSucios();
  const uint32_t ls = 1u << G_.BSec;
  const auto& fat = Fat_->Bytes();
  for (size_t i = 0; i < s.size();) {
    size_t j = i + 1;
    while (j < s.size() && s[j] == s[j - 1] + 1 && (j - i) * ls < kTransferencia) ++j;
    const size_t n = j - i;
    for (uint32_t k = 0; k < G_.NumFATs; ++k)
      EscribeSectores(int64_t(G_.RsvdSecCnt) + int64_t(k) * G_.FATSz + s[i], int32_t(n),
                      std::span<const uint8_t>(&fat[size_t(s[i]) * ls], n * ls));
    i = j;
  }
  if (s.empty() || G_.Tipo != TFat::Fat32) return;
  // Keep the FAT32 free-cluster summary true, as checkers compare it with the FAT.
  if (!FSInfoVisto_) {
    FSInfoVisto_ = true;
    if (G_.FSInfo != 0 && G_.FSInfo != 0xFFFF && G_.FSInfo < G_.RsvdSecCnt && ls >= 512) {
      std::vector<uint8_t> b(ls);
      LeeSectores(G_.FSInfo, 1, b);
      if (lec::Le32(&b[0]) == 0x41615252 && lec::Le32(&b[484]) == 0x61417272) {
        FSInfo_ = G_.FSInfo;
        FSInfoB_ = std::move(b);  // only we change it from now on
      }
    }
  }
  if (FSInfo_ < 0) return;
  std::vector<uint8_t>& b = FSInfoB_;
  lec::PonLe32(&b[488], Fat_->Libres());
  const TLClusters l = Fat_->BuscaLibres(1);
  lec::PonLe32(&b[492], l.empty() ? 0xFFFFFFFF : l[0]);
  EscribeSectores(FSInfo_, 1, b);
}

void TSis_VFAT::CompruebaMedio(const TDirCache* D) const {
  bool ok = CabeEnMedio_;
  if (ok && D)
    for (uint32_t c : D->Cadena) ok = ok && c <= UltimoEnMedio_;
  if (!ok) throw ESistema(T("El volumen no cabe en el medio"));
}

void TSis_VFAT::Libera(uint32_t Cluster) {
  for (uint32_t c : Fat_->CadenaClusters(Cluster, Fat_->Ultimo())) {
    Fat_->PonEntradaFAT(c, 0);
    LiberaSectores(G_.ClusterASector(c), G_.SecPerClus);
  }
}

namespace {
// A short entry stamped now, with the attribute byte and size given; the name and the
// first cluster are filled in later.
void Plantilla(uint8_t (&E)[32], uint8_t Attr, uint32_t Tam, uint16_t& Fecha, uint16_t& Hora) {
  std::memset(E, 0, 32);
  fat::AhoraDOS(Fecha, Hora);
  E[11] = Attr;
  lec::PonLe16(E + 14, Hora);
  lec::PonLe16(E + 16, Fecha);
  lec::PonLe16(E + 18, Fecha);
  lec::PonLe16(E + 22, Hora);
  lec::PonLe16(E + 24, Fecha);
  lec::PonLe32(E + 28, Tam);
}
void PonCluster(uint8_t* E, uint32_t C, bool Fat32) {
  lec::PonLe16(E + 26, uint16_t(C));
  lec::PonLe16(E + 20, Fat32 ? uint16_t(C >> 16) : 0);
}
void CompruebaNombre(const std::string& Nom) {
  if (!fat::NombreLargoValido(Nom)) throw ESistema(Formato(T("Nombre no válido: \"%s\""), Nom));
}
// The cluster a ".." entry names for a parent: 0 for the root.
uint32_t ClusterDe(TArchivo& Dir, TArchivo& Raiz) {
  if (&Dir == &Raiz) return 0;
  return Dir.Datos<TSis_VFAT::TCallBack>().Cluster;
}
}  // namespace

class TSis_VFAT::TDeshacer {
 public:
  explicit TDeshacer(TSis_VFAT& S) : S_(S) { S_.Fat_->Abre(); }
  TDeshacer(const TDeshacer&) = delete;
  TDeshacer& operator=(const TDeshacer&) = delete;
  // Before slots [Ini, Fin) of D change (the range may reach past D's present end).
  void Guarda(TDirCache& D, size_t Ini, size_t Fin) {
    if (std::none_of(Estados_.begin(), Estados_.end(), [&](auto& e) { return e.D == &D; }))
      Estados_.push_back({&D, D.Fin, D.Pista, D.Capacidad, D.Cadena.size()});
    const size_t f = std::min(Fin, D.Capacidad);
    if (Ini < f) Trozos_.push_back({&D, Ini, {D.Slot(Ini), D.Slot(Ini) + (f - Ini) * 32}});
  }
  void Confirma() {
    Hecho_ = true;
    S_.Fat_->Confirma();
  }
  ~TDeshacer() {
    if (Hecho_) return;
    for (auto it = Estados_.rbegin(); it != Estados_.rend(); ++it) {
      TDirCache& d = *it->D;
      d.Fin = it->Fin;
      d.Pista = std::min(d.Pista, it->Pista);
      d.Capacidad = it->Capacidad;
      d.Cadena.resize(it->Cadena);
      d.Slots.resize(d.Capacidad * 32);
      d.SucioFin = std::min(d.SucioFin, d.Capacidad);
    }
    for (auto it = Trozos_.rbegin(); it != Trozos_.rend(); ++it) {
      std::copy(it->Bytes.begin(), it->Bytes.end(), it->D->Slot(it->Ini));
      it->D->Sucio(it->Ini, it->Ini + it->Bytes.size() / 32);
    }
    S_.Fat_->Deshace();
    // The directories first, then the FAT: the order of a deletion.
    try {
      for (auto& e : Estados_) S_.EscribeDir(*e.D);
      S_.VuelcaFAT();
    } catch (const std::exception&) {
      // The medium refuses: what is on it is at worst lost space.
    }
  }

 private:
  struct TEstado {
    TDirCache* D;
    size_t Fin, Pista, Capacidad, Cadena;
  };
  struct TTrozo {
    TDirCache* D;
    size_t Ini;
    std::vector<uint8_t> Bytes;
  };
  TSis_VFAT& S_;
  std::vector<TEstado> Estados_;
  std::vector<TTrozo> Trozos_;
  bool Hecho_ = false;
};

void TSis_VFAT::CompruebaEscritura() const {
  if (!SoloLectura_.empty()) throw ESistema(SoloLectura_);
}

void TSis_VFAT::EscribeEntrada(TDeshacer& U, TDirCache& D, size_t S, const std::vector<TRanura>& R,
                               const TLClusters& ParaDir) {
  U.Guarda(D, S, S + R.size());
  Crece(D, ParaDir);
  VuelcaFAT();
  MarcaFin(D, S, R.size());
  Pon(D, S, R);
  EscribeDir(D);
  U.Confirma();
}

template <class K>
TArchivo& TSis_VFAT::Nodo(TArchivo& Dir, TDirCache& D, uint32_t Cluster, int64_t Largo,
                          const std::string& Nom, size_t S, size_t N) {
  auto cb = std::make_unique<TCallBack>(Cluster, Largo);
  TArchivo& a = TArchivo::Create<K>(*this, Dir, std::move(cb));
  a.Nombre = Nom;
  a.Long = Largo;
  Inscribe(D, a, S, N);
  return a;
}

// The checks every new entry passes before anything is written: a writable volume, a
// directory to put it in, a valid name that is not there yet.
TSis_VFAT::TDirCache& TSis_VFAT::DirParaNueva(TArchivo& Dir, const std::string& Nom) {
  CompruebaEscritura();
  if (!Dir.EsDir()) throw ESistema(T("No es un directorio"));
  CompruebaNombre(Nom);
  TDirCache& d = Cache(Dir);
  CompruebaMedio(&d);
  if (d.Nombres.count(fat::Pliega(Nom))) throw ESistema(T("Ya existe el archivo"));
  return d;
}

TArchivo& TSis_VFAT::EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                                    const TOpciones& Op) {
  TDirCache& d = DirParaNueva(Dir, Nom);
  const uint64_t tam = St.Size();
  if (tam > 0xFFFFFFFFull) throw ESistema(T("Fichero demasiado grande para FAT"));
  const size_t bpc = G_.BytesPorCluster;
  const size_t n = size_t((tam + bpc - 1) / bpc);

  uint8_t plantilla[32];
  uint16_t fecha, hora;
  Plantilla(plantilla, 0x20, uint32_t(tam), fecha, hora);
  std::vector<TRanura> r = Ranuras(d, Nom, plantilla);
  uint32_t crece = 0;
  const size_t s = Lugar(d, r.size(), crece);
  const TLClusters libres = Fat_->BuscaLibres(n + crece);
  if (libres.size() < n + crece) throw ESistema(T("No hay espacio"));
  const TLClusters datos(libres.begin(), libres.begin() + long(n));
  const TLClusters paraDir(libres.begin() + long(n), libres.end());
  const uint32_t primero = n ? datos[0] : 0;
  PonCluster(r.back().data(), primero, G_.Tipo == TFat::Fat32);

  TDeshacer u(*this);
  const size_t porVez = std::max<size_t>(1, kTransferencia / bpc);
  std::vector<uint8_t> b(std::min(porVez, std::max<size_t>(n, 1)) * bpc);
  for (size_t i = 0; i < n; i += porVez) {
    const size_t k = std::min(porVez, n - i);
    // No more than the size asked for: a read past the end costs a call that gives nothing.
    const size_t quiere = size_t(std::min<uint64_t>(k * bpc, tam - uint64_t(i) * bpc));
    const size_t leido = LeeCompleto(St, uint64_t(i) * bpc, std::span(b.data(), quiere));
    std::fill(b.begin() + long(leido), b.begin() + long(k * bpc), 0);  // the last cluster's tail
    EscribeClusters(datos, i, k, b.data(), TEscritura::Nueva);         // free clusters
  }
  for (size_t k = 0; k + 1 < n; ++k) Fat_->PonEntradaFAT(datos[k], datos[k + 1]);
  if (n) Fat_->PonEntradaFAT(datos[n - 1], -1);
  EscribeEntrada(u, d, s, r, paraDir);

  TArchivo& a = Nodo<TAr_Fichero>(Dir, d, primero, int64_t(tam), Nom, s, r.size());
  a.Atributos = atArc;
  a.Momento = fat::MomentoDOS(fecha, hora);
  return a;
}

TArchivo& TSis_VFAT::CreaDirectorio(TArchivo& Dir, const std::string& Nom) {
  TDirCache& d = DirParaNueva(Dir, Nom);
  uint8_t plantilla[32];
  uint16_t fecha, hora;
  Plantilla(plantilla, 0x10, 0, fecha, hora);
  std::vector<TRanura> r = Ranuras(d, Nom, plantilla);
  uint32_t crece = 0;
  const size_t s = Lugar(d, r.size(), crece);
  const TLClusters libres = Fat_->BuscaLibres(1 + crece);
  if (libres.size() < 1 + crece) throw ESistema(T("No hay espacio"));
  const uint32_t propio = libres[0];
  const TLClusters paraDir(libres.begin() + 1, libres.end());
  const bool f32 = G_.Tipo == TFat::Fat32;
  PonCluster(r.back().data(), propio, f32);
  // Its one cluster: "." and "..", then free slots.
  std::vector<uint8_t> c(G_.BytesPorCluster, 0);
  for (int k = 0; k < 2; ++k) {
    uint8_t* e = &c[size_t(k) * 32];
    std::memcpy(e, plantilla, 32);
    std::memset(e, ' ', 11);
    std::memset(e, '.', size_t(k) + 1);
    PonCluster(e, k == 0 ? propio : ClusterDe(Dir, *Raiz), f32);
  }
  TDeshacer u(*this);
  EscribeClusters({propio}, 0, 1, c.data(), TEscritura::Nueva);
  Fat_->PonEntradaFAT(propio, -1);
  EscribeEntrada(u, d, s, r, paraDir);

  TArchivo& a = Nodo<TAr_Dir>(Dir, d, propio, -1, Nom, s, r.size());
  a.Momento = fat::MomentoDOS(fecha, hora);
  return a;
}

void TSis_VFAT::BorraArchivo(TArchivo& A) {
  CompruebaEscritura();
  if (!A.Padre) throw ESistema(T("No se puede borrar la raíz"));
  TArchivo& dir = *A.Padre;
  TDirCache& d = Cache(dir);
  CompruebaMedio(&d);
  auto& c = A.Datos<TCallBack>();
  if (c.EntraF < 0 || size_t(c.EntraF) >= d.Fin)
    throw ESistema(T("Entrada de directorio no encontrada"));
  const std::string nombre = NombreEnRanuras(d, c);
  {
    // The directory first, so that no entry ever names freed clusters.
    TDeshacer u(*this);
    u.Guarda(d, size_t(c.EntraI), size_t(c.EntraF) + 1);
    Quita(d, c);
    EscribeDir(d, true);
    u.Confirma();
  }
  Desinscribe(d, A, nombre);
  // The entry is gone from the medium: should freeing its clusters fail, they stay
  // allocated (lost space) and the node names no slots any more.
  c.EntraI = c.EntraF = -1;
  // A directory takes everything below it along, depth first.
  std::vector<TArchivo*> pila{&A};
  std::vector<TArchivo*> orden;
  while (!pila.empty()) {
    TArchivo* a = pila.back();
    pila.pop_back();
    orden.push_back(a);
    for (auto& h : a->Hijos) pila.push_back(h.get());
  }
  TDeshacer u(*this);
  for (auto it = orden.rbegin(); it != orden.rend(); ++it) {
    const auto& k = (*it)->Datos<TCallBack>();
    if (k.Cluster != 0) Libera(k.Cluster);
  }
  VuelcaFAT();
  u.Confirma();
  OlvidaCaches(A);
}

void TSis_VFAT::MueveArchivo(TArchivo& A, TArchivo& Papi) {
  CompruebaEscritura();
  if (!A.Padre) throw ESistema(T("No se puede mover la raíz"));
  if (!Papi.EsDir()) throw ESistema(T("No es un directorio"));
  if (&Papi == A.Padre) return;
  TArchivo& origen = *A.Padre;
  TDirCache& o = Cache(origen);
  TDirCache& d = Cache(Papi);
  CompruebaMedio(&o);
  CompruebaMedio(&d);
  if (A.EsDir()) CompruebaMedio(&Cache(A));
  if (d.Nombres.count(fat::Pliega(A.Nombre))) throw ESistema(T("Ya existe el archivo"));
  auto& c = A.Datos<TCallBack>();
  if (c.EntraF < 0 || size_t(c.EntraF) >= o.Fin)
    throw ESistema(T("Entrada de directorio no encontrada"));
  std::vector<TRanura> r = Ranuras(d, A.Nombre, o.Slot(size_t(c.EntraF)));
  uint32_t crece = 0;
  const size_t s = Lugar(d, r.size(), crece);
  const TLClusters libres = Fat_->BuscaLibres(crece);
  if (libres.size() < crece) throw ESistema(T("No hay espacio"));
  const std::string nombre = NombreEnRanuras(o, c);
  TDeshacer u(*this);
  u.Guarda(o, size_t(c.EntraI), size_t(c.EntraF) + 1);
  u.Guarda(d, s, s + r.size());
  Crece(d, libres);
  VuelcaFAT();
  // Into the new directory before out of the old one: see the order at the top.
  MarcaFin(d, s, r.size());
  Pon(d, s, r);
  EscribeDir(d);
  if (A.EsDir()) {
    TDirCache& propio = Cache(A);
    u.Guarda(propio, 0, 2);
    PonPunto2(propio, ClusterDe(Papi, *Raiz));
  }
  Quita(o, c);
  EscribeDir(o, true);
  u.Confirma();
  Desinscribe(o, A, nombre);
  Inscribe(d, A, s, r.size());
}

void TSis_VFAT::ActualizaArchivo(TArchivo& A) {
  if (!A.Padre) throw ESistema(T("No se puede renombrar la raíz"));
  TArchivo& dir = *A.Padre;
  TDirCache& d = Cache(dir);
  auto& c = A.Datos<TCallBack>();
  if (c.EntraF < 0 || size_t(c.EntraF) >= d.Fin)
    throw ESistema(T("Entrada de directorio no encontrada"));
  const std::string nuevo = A.Nombre;
  const std::string antes = NombreEnRanuras(d, c);
  try {
    CompruebaEscritura();
    CompruebaMedio(&d);
    CompruebaNombre(nuevo);
    if (fat::Pliega(nuevo) != fat::Pliega(antes) && d.Nombres.count(fat::Pliega(nuevo)))
      throw ESistema(T("Ya existe el archivo"));
  } catch (...) {
    A.Nombre = antes;
    throw;
  }
  const size_t i0 = size_t(c.EntraI), f0 = size_t(c.EntraF);
  uint8_t corto[32];
  std::memcpy(corto, d.Slot(f0), 32);
  corto[11] = uint8_t((corto[11] & ~0x27) | ((A.Atributos & atRO) ? 0x01 : 0) |
                      ((A.Atributos & atOcu) ? 0x02 : 0) | ((A.Atributos & atSys) ? 0x04 : 0) |
                      ((A.Atributos & atArc) ? 0x20 : 0));
  std::vector<TRanura> r;
  size_t s = SIZE_MAX;
  uint32_t crece = 0;
  try {
    // In place where one write turns the old slots into the new ones.
    EnSitio(d, c, nuevo, corto, r, s);
    if (s == SIZE_MAX) {
      // Elsewhere: both entries are on the medium for a while, each with a short
      // name of its own.
      r = Ranuras(d, nuevo, corto);
      s = Lugar(d, r.size(), crece);
    }
  } catch (...) {
    A.Nombre = antes;
    throw;
  }
  const bool enSitio = s + r.size() > i0 && s <= f0;
  try {
    const TLClusters nuevos = Fat_->BuscaLibres(crece);
    if (nuevos.size() < crece) throw ESistema(T("No hay espacio"));
    TDeshacer u(*this);
    u.Guarda(d, i0, f0 + 1);
    u.Guarda(d, s, s + r.size());
    Crece(d, nuevos);
    VuelcaFAT();
    MarcaFin(d, s, r.size());
    if (enSitio) Quita(d, c);
    Pon(d, s, r);
    EscribeDir(d);
    if (!enSitio) {
      Quita(d, c);
      EscribeDir(d, true);
    }
    u.Confirma();
  } catch (...) {
    A.Nombre = antes;
    throw;
  }
  Desinscribe(d, A, antes);
  Inscribe(d, A, s, r.size());
}

TSis_VFAT::~TSis_VFAT() = default;
