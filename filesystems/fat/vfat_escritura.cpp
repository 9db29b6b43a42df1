// Writing FAT volumes. Every operation checks what it needs (names, free clusters,
// directory room) before the first write, then writes file data, then the FAT (every
// copy, each changed sector once), then the directory sectors that changed.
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

void TSis_VFAT::EscribeClusters(const TLClusters& L, size_t Desde, size_t N, const uint8_t* B) {
  const size_t bpc = G_.BytesPorCluster;
  for (size_t i = Desde; i < Desde + N;) {
    size_t j = i + 1;
    while (j < Desde + N && L[j] == L[j - 1] + 1) ++j;
    EscribeSectores(G_.ClusterASector(L[i]), int32_t((j - i) * G_.SecPerClus),
                    std::span(B + (i - Desde) * bpc, (j - i) * bpc));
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
      if (lec::Le32(&b[0]) == 0x41615252 && lec::Le32(&b[484]) == 0x61417272) FSInfo_ = G_.FSInfo;
    }
  }
  if (FSInfo_ < 0) return;
  std::vector<uint8_t> b(ls);
  LeeSectores(FSInfo_, 1, b);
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
  for (uint32_t c : Fat_->CadenaClusters(Cluster, Fat_->Ultimo())) Fat_->PonEntradaFAT(c, 0);
}

namespace {
void CompruebaNombre(const std::string& Nom) {
  if (!fat::NombreLargoValido(Nom)) throw ESistema(Formato(T("Nombre no válido: \"%s\""), Nom));
}
// The cluster a ".." entry names for a parent: 0 for the root.
uint32_t ClusterDe(TArchivo& Dir, TArchivo& Raiz) {
  if (&Dir == &Raiz) return 0;
  return Dir.Datos<TSis_VFAT::TCallBack>().Cluster;
}
}  // namespace

TArchivo& TSis_VFAT::EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                                    const TOpciones& Op) {
  if (!Dir.EsDir()) throw ESistema(T("No es un directorio"));
  CompruebaNombre(Nom);
  TDirCache& d = Cache(Dir);
  CompruebaMedio(&d);
  if (d.Nombres.count(fat::Pliega(Nom))) throw ESistema(T("Ya existe el archivo"));
  const uint64_t tam = St.Size();
  if (tam > 0xFFFFFFFFull) throw ESistema(T("Fichero demasiado grande para FAT"));
  const size_t bpc = G_.BytesPorCluster;
  const size_t n = size_t((tam + bpc - 1) / bpc);

  uint8_t plantilla[32] = {};
  uint16_t fecha, hora;
  fat::AhoraDOS(fecha, hora);
  plantilla[11] = 0x20;
  lec::PonLe16(plantilla + 14, hora);
  lec::PonLe16(plantilla + 16, fecha);
  lec::PonLe16(plantilla + 18, fecha);
  lec::PonLe16(plantilla + 22, hora);
  lec::PonLe16(plantilla + 24, fecha);
  lec::PonLe32(plantilla + 28, uint32_t(tam));
  std::vector<TRanura> r = Ranuras(d, Nom, plantilla);
  const uint32_t crece = Crecimiento(d, r.size(), 0);
  const TLClusters libres = Fat_->BuscaLibres(n + crece);
  if (libres.size() < n + crece) throw ESistema(T("No hay espacio"));
  const TLClusters datos(libres.begin(), libres.begin() + long(n));
  const TLClusters paraDir(libres.begin() + long(n), libres.end());
  const uint32_t primero = n ? datos[0] : 0;
  lec::PonLe16(&r.back()[26], uint16_t(primero));
  lec::PonLe16(&r.back()[20], G_.Tipo == TFat::Fat32 ? uint16_t(primero >> 16) : 0);

  // Data, then the FAT, then the directory.
  const size_t porVez = std::max<size_t>(1, kTransferencia / bpc);
  std::vector<uint8_t> b(std::min(porVez, std::max<size_t>(n, 1)) * bpc);
  for (size_t i = 0; i < n; i += porVez) {
    const size_t k = std::min(porVez, n - i);
    size_t leido = 0;
    while (leido < k * bpc) {
      const size_t m =
          St.ReadAt(uint64_t(i) * bpc + leido, std::span(b.data() + leido, k * bpc - leido));
      if (m == 0) break;
      leido += m;
    }
    std::fill(b.begin() + long(leido), b.begin() + long(k * bpc), 0);  // the last cluster's tail
    EscribeClusters(datos, i, k, b.data());
  }
  for (size_t k = 0; k + 1 < n; ++k) Fat_->PonEntradaFAT(datos[k], datos[k + 1]);
  if (n) Fat_->PonEntradaFAT(datos[n - 1], -1);
  Crece(Dir, d, paraDir);
  VuelcaFAT();

  auto cb = std::make_unique<TCallBack>(primero, int64_t(tam));
  TCallBack& c = *cb;
  TArchivo& a = TArchivo::Create<TAr_Fichero>(*this, Dir, std::move(cb));
  c.Archivo = &a;
  a.Nombre = Nom;
  a.Long = int64_t(tam);
  a.Atributos = atArc;
  a.Momento = fat::MomentoDOS(fecha, hora);
  Anade(Dir, d, a, r);
  EscribeDir(d);
  return a;
}

void TSis_VFAT::BorraArchivo(TArchivo& A) {
  if (!A.Padre) throw ESistema(T("No se puede borrar la raíz"));
  TArchivo& dir = *A.Padre;
  TDirCache& d = Cache(dir);
  CompruebaMedio(&d);
  // The directory first, so that no entry ever names freed clusters.
  CuentaNombres(d, A.Nombre, A.Datos<TCallBack>().Corto, -1);
  Quita(dir, d, A);
  EscribeDir(d);
  // A directory takes everything below it along, depth first.
  std::vector<TArchivo*> pila{&A};
  std::vector<TArchivo*> orden;
  while (!pila.empty()) {
    TArchivo* a = pila.back();
    pila.pop_back();
    orden.push_back(a);
    for (auto& h : a->Hijos) pila.push_back(h.get());
  }
  for (auto it = orden.rbegin(); it != orden.rend(); ++it) {
    const auto& k = (*it)->Datos<TCallBack>();
    if (k.Cluster != 0) Libera(k.Cluster);
  }
  OlvidaCaches(A);
  VuelcaFAT();
}

void TSis_VFAT::MueveArchivo(TArchivo& A, TArchivo& Papi) {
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
  if (size_t(c.EntraF) >= o.Fin) throw ESistema(T("Entrada de directorio no encontrada"));
  std::vector<TRanura> r = Ranuras(d, A.Nombre, o.Slot(size_t(c.EntraF)));
  const uint32_t crece = Crecimiento(d, r.size(), 0);
  const TLClusters libres = Fat_->BuscaLibres(crece);
  if (libres.size() < crece) throw ESistema(T("No hay espacio"));
  Crece(Papi, d, libres);
  VuelcaFAT();
  // The new entry goes in before the old one goes, so nothing is ever lost.
  CuentaNombres(o, A.Nombre, A.Datos<TCallBack>().Corto, -1);
  const auto viejo = c;
  Anade(Papi, d, A, r);
  EscribeDir(d);
  auto nuevo = c;
  c = viejo;
  Quita(origen, o, A);
  EscribeDir(o);
  c.EntraI = nuevo.EntraI;
  c.EntraF = nuevo.EntraF;
  c.Corto = nuevo.Corto;
  c.Dir = nuevo.Dir;
  c.DirC = nuevo.DirC;
  if (A.EsDir()) PonPunto2(A, ClusterDe(Papi, *Raiz));
}

void TSis_VFAT::ActualizaArchivo(TArchivo& A) {
  if (!A.Padre) throw ESistema(T("No se puede renombrar la raíz"));
  TArchivo& dir = *A.Padre;
  TDirCache& d = Cache(dir);
  auto& c = A.Datos<TCallBack>();
  if (size_t(c.EntraF) >= d.Fin) throw ESistema(T("Entrada de directorio no encontrada"));
  const std::string nuevo = A.Nombre;
  const std::string antes = NombreEnRanuras(d, c);
  try {
    CompruebaMedio(&d);
    CompruebaNombre(nuevo);
    if (fat::Pliega(nuevo) != fat::Pliega(antes) && d.Nombres.count(fat::Pliega(nuevo)))
      throw ESistema(T("Ya existe el archivo"));
  } catch (...) {
    A.Nombre = antes;
    throw;
  }
  uint8_t corto[32];
  std::memcpy(corto, d.Slot(size_t(c.EntraF)), 32);
  corto[11] = uint8_t((corto[11] & ~0x27) | ((A.Atributos & atRO) ? 0x01 : 0) |
                      ((A.Atributos & atOcu) ? 0x02 : 0) | ((A.Atributos & atSys) ? 0x04 : 0) |
                      ((A.Atributos & atArc) ? 0x20 : 0));
  // The entry's own short name is free again for the new one.
  const std::string k = Clave(c.Corto);
  const int usado = d.Cortos[k];
  if (usado <= 1)
    d.Cortos.erase(k);
  else
    d.Cortos[k] = usado - 1;
  std::vector<TRanura> r;
  uint32_t crece = 0;
  try {
    r = Ranuras(d, nuevo, corto);
    crece = Crecimiento(d, r.size(), size_t(c.EntraF - c.EntraI + 1));
  } catch (...) {
    ++d.Cortos[k];
    A.Nombre = antes;
    throw;
  }
  ++d.Cortos[k];
  const TLClusters libres = Fat_->BuscaLibres(crece);
  if (libres.size() < crece) {
    A.Nombre = antes;
    throw ESistema(T("No hay espacio"));
  }
  Crece(dir, d, libres);
  VuelcaFAT();
  A.Nombre = antes;
  CuentaNombres(d, A.Nombre, A.Datos<TCallBack>().Corto, -1);
  Quita(dir, d, A);
  A.Nombre = nuevo;
  Anade(dir, d, A, r);
  EscribeDir(d);
}

TSis_VFAT::~TSis_VFAT() = default;
