// The directory slots kept for writing: a directory's content as on the medium with
// the names in use, the slots of a new entry (long name, unique alias), compaction,
// growth by clusters, and the write-back of the sectors that changed.
#include <algorithm>
#include <cstring>

#include "core/lector.h"
#include "filesystems/fat/sistema_vfat.h"
#include "filesystems/fat/vfat_cache.h"

using fatcache::Clave;
using fatcache::kMaxRanuras;
using fatcache::TRanura;

TSis_VFAT::TDirCache& TSis_VFAT::Cache(TArchivo& Dir) {
  auto& p = Caches_[&Dir];
  if (p) return *p;
  auto d = std::make_unique<TDirCache>();
  auto* c = dynamic_cast<TCallBack*>(Dir.CallBack());
  d->Slots = LeeDirectorio(c, &d->Cadena);
  d->Fija = !c;
  d->Capacidad = c ? d->Slots.size() / 32 : std::min<size_t>(G_.RootEntCnt, d->Slots.size() / 32);
  d->Fin = 0;
  while (d->Fin < d->Capacidad && d->Slots[d->Fin * 32] != 0) ++d->Fin;
  for (size_t i = 0; i < d->Fin; ++i) {
    const uint8_t* e = d->Slot(i);
    if (e[0] == 0xE5 || e[0] == 0x2E || (e[11] & 0x08)) continue;
    ++d->Cortos[std::string(e, e + 11)];
  }
  // From the slots, not from Nombre: a rename has already changed the node's name.
  for (auto& h : Dir.Hijos)
    CuentaNombres(*d, NombreEnRanuras(*d, h->Datos<TCallBack>()), h->Datos<TCallBack>().Corto, 1);
  p = std::move(d);
  return *p;
}

void TSis_VFAT::CuentaNombres(TDirCache& D, const std::string& Nombre, const TN10& Corto,
                              int Delta) {
  auto suma = [&](const std::string& k) {
    if ((D.Nombres[k] += Delta) <= 0) D.Nombres.erase(k);
  };
  const std::string largo = fat::Pliega(Nombre);
  suma(largo);
  const std::string corto = fat::Pliega(fat::MuestraCorto(Corto, Japones_));
  if (corto != largo) suma(corto);
}

void TSis_VFAT::OlvidaCaches(TArchivo& A) {
  std::vector<TArchivo*> pila{&A};
  while (!pila.empty()) {
    TArchivo* a = pila.back();
    pila.pop_back();
    Caches_.erase(a);
    for (auto& h : a->Hijos)
      if (h->EsDir()) pila.push_back(h.get());
  }
}

std::string TSis_VFAT::NombreEnRanuras(TDirCache& D, const TCallBack& C) {
  if (C.EntraI >= C.EntraF || size_t(C.EntraF) >= D.Fin)
    return fat::MuestraCorto(C.Corto, Japones_);
  std::u16string n;
  for (int32_t i = C.EntraF - 1; i >= C.EntraI; --i) {
    char16_t c[13];
    fat::Caracteres13(D.Slot(size_t(i)), c);
    auto trozo = [&](int a, int b) {
      for (int k = a; k < b && c[k] != 0; ++k) n += c[k];
    };
    trozo(0, 5);
    trozo(5, 11);
    trozo(11, 13);
  }
  while (!n.empty() && n.back() == 0xFFFF) n.pop_back();
  std::string r = fat::De16A8(n);
  return Japones_ ? fat::ComoShiftJIS(r) : r;
}

void TSis_VFAT::EscribeDir(TDirCache& D) {
  if (D.SucioIni >= D.SucioFin) return;
  const uint64_t a = uint64_t(D.SucioIni) * 32, b = uint64_t(D.SucioFin) * 32;
  const uint32_t ls = 1u << G_.BSec;
  const uint64_t s0 = a / ls, s1 = (b + ls - 1) / ls;  // sectors within the content
  if (D.Cadena.empty()) {
    EscribeSectores(G_.SectorRaiz() + int64_t(s0), int32_t(s1 - s0),
                    std::span<const uint8_t>(&D.Slots[s0 * ls], (s1 - s0) * ls));
  } else {
    // Sector runs that are contiguous on the medium.
    uint64_t s = s0;
    while (s < s1) {
      const int64_t inicio =
          G_.ClusterASector(D.Cadena[s / G_.SecPerClus]) + int64_t(s % G_.SecPerClus);
      uint64_t t = s + 1;
      while (t < s1 &&
             G_.ClusterASector(D.Cadena[t / G_.SecPerClus]) + int64_t(t % G_.SecPerClus) ==
                 inicio + int64_t(t - s))
        ++t;
      EscribeSectores(inicio, int32_t(t - s),
                      std::span<const uint8_t>(&D.Slots[s * ls], (t - s) * ls));
      s = t;
    }
  }
  D.SucioIni = SIZE_MAX;
  D.SucioFin = 0;
}

uint32_t TSis_VFAT::Crecimiento(TDirCache& D, size_t K, size_t Liberados) {
  if (D.Fin + K <= D.Capacidad) return 0;
  const size_t usados = D.Fin - D.Huecos() - std::min(D.Fin - D.Huecos(), Liberados);
  if (usados + K <= D.Capacidad) return 0;  // room once the deleted slots are gone
  if (D.Fija) throw ESistema(T("El directorio raíz está lleno"));
  const size_t porCluster = G_.BytesPorCluster / 32;
  const size_t n = (usados + K - D.Capacidad + porCluster - 1) / porCluster;
  if (D.Cadena.empty() || D.Capacidad + n * porCluster > kMaxRanuras)
    throw ESistema(T("El directorio está lleno"));
  return uint32_t(n);
}

void TSis_VFAT::Crece(TArchivo& Dir, TDirCache& D, const TLClusters& Nuevos) {
  if (Nuevos.empty()) return;
  std::vector<uint8_t> ceros(size_t(G_.BytesPorCluster) * Nuevos.size(), 0);
  EscribeClusters(Nuevos, 0, Nuevos.size(), ceros.data());
  Fat_->PonEntradaFAT(D.Cadena.back(), Nuevos[0]);
  for (size_t k = 0; k + 1 < Nuevos.size(); ++k) Fat_->PonEntradaFAT(Nuevos[k], Nuevos[k + 1]);
  Fat_->PonEntradaFAT(Nuevos.back(), -1);
  D.Cadena.insert(D.Cadena.end(), Nuevos.begin(), Nuevos.end());
  D.Slots.resize(D.Cadena.size() * G_.BytesPorCluster, 0);
  D.Capacidad = D.Slots.size() / 32;
}

void TSis_VFAT::Compacta(TArchivo& Dir, TDirCache& D) {
  // Every deleted slot before the end goes; the others move down, and so do the slot
  // numbers of the entries that own them.
  std::vector<int32_t> nuevo(D.Fin + 1);
  size_t k = 0, primero = SIZE_MAX;
  for (size_t i = 0; i < D.Fin; ++i) {
    nuevo[i] = int32_t(k);
    if (D.Slots[i * 32] == 0xE5) {
      primero = std::min(primero, i);
      continue;
    }
    if (k != i) std::memmove(D.Slot(k), D.Slot(i), 32);
    ++k;
  }
  nuevo[D.Fin] = int32_t(k);
  if (primero == SIZE_MAX) return;
  std::memset(D.Slot(k), 0, (D.Fin - k) * 32);
  D.Sucio(primero, D.Fin);
  for (auto& h : Dir.Hijos) {
    auto& c = h->Datos<TCallBack>();
    if (size_t(c.EntraF) >= D.Fin || D.Slots.empty()) continue;
    c.EntraI = nuevo[size_t(c.EntraI)];
    c.EntraF = nuevo[size_t(c.EntraF)];
  }
  D.Fin = k;
}

std::vector<TRanura> TSis_VFAT::Ranuras(TDirCache& D, const std::string& Nom,
                                        const uint8_t* Corto32) {
  TRanura corto;
  std::memcpy(corto.data(), Corto32, 32);
  fat::TN10 n;
  bool soloCorto = fat::EsCorto83(Nom, n) && !D.Cortos.count(Clave(n));
  if (!soloCorto) {
    std::string base, ext;
    bool perdida;
    fat::BaseAlias(Nom, base, ext, perdida);
    n = fat::Alias(base, ext, 0);
    if (perdida || D.Cortos.count(Clave(n))) {
      int& cola = D.Cola[base + "." + ext];
      if (cola < 1) cola = 1;
      for (;; ++cola) {
        if (cola > 999999) throw ESistema(T("No quedan nombres cortos libres"));
        n = fat::Alias(base, ext, cola);
        if (!D.Cortos.count(Clave(n))) break;
      }
    }
  }
  std::copy(n.begin(), n.end(), corto.begin());
  corto[12] = 0;  // no case flags: the long name carries the case
  std::vector<TRanura> r;
  if (!soloCorto) {
    std::u16string u;
    fat::De8A16(Nom, u);
    r = fat::RanurasLargas(u, fat::SumaCorto(n));
  }
  r.push_back(corto);
  return r;
}

void TSis_VFAT::Anade(TArchivo& Dir, TDirCache& D, TArchivo& A, const std::vector<TRanura>& R) {
  if (D.Fin + R.size() > D.Capacidad) Compacta(Dir, D);
  const size_t i = D.Fin;
  for (size_t k = 0; k < R.size(); ++k) std::memcpy(D.Slot(i + k), R[k].data(), 32);
  D.Fin += R.size();
  size_t fin = D.Fin;
  // What lay after the old end is free by definition: make sure the end is marked.
  if (D.Fin < D.Capacidad && D.Slots[D.Fin * 32] != 0) {
    D.Slots[D.Fin * 32] = 0;
    ++fin;
  }
  D.Sucio(i, fin);
  auto& c = A.Datos<TCallBack>();
  c.EntraI = int32_t(i);
  c.EntraF = int32_t(D.Fin - 1);
  std::copy(R.back().begin(), R.back().begin() + 11, c.Corto.begin());
  c.Dir = &Dir;
  c.DirC = dynamic_cast<TCallBack*>(Dir.CallBack());
  ++D.Cortos[Clave(c.Corto)];
  CuentaNombres(D, A.Nombre, c.Corto, 1);
}

void TSis_VFAT::Quita(TArchivo& Dir, TDirCache& D, TArchivo& A) {
  auto& c = A.Datos<TCallBack>();
  if (size_t(c.EntraF) < D.Fin)
    for (int32_t i = c.EntraI; i <= c.EntraF; ++i) D.Slots[size_t(i) * 32] = 0xE5;
  const std::string k = Clave(c.Corto);
  if (--D.Cortos[k] <= 0) D.Cortos.erase(k);
  Compacta(Dir, D);
}

void TSis_VFAT::PonPunto2(TArchivo& A, uint32_t ClusterPadre) {
  TDirCache& d = Cache(A);
  for (size_t i = 0; i < std::min<size_t>(d.Fin, 2); ++i) {
    uint8_t* e = d.Slot(i);
    if (e[0] == '.' && e[1] == '.' && e[2] == ' ') {
      lec::PonLe16(e + 26, uint16_t(ClusterPadre));
      lec::PonLe16(e + 20, G_.Tipo == TFat::Fat32 ? uint16_t(ClusterPadre >> 16) : 0);
      d.Sucio(i, i + 1);
      EscribeDir(d);
    }
  }
}
