// The directory slots kept for writing: a directory's content as on the medium with
// the names in use, the slots of a new entry (long name, unique alias), where they go
// (deleted slots are used again; nothing ever moves), growth by clusters, and the write-back of the
// sectors that changed.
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
  if (C.EntraF < 0 || size_t(C.EntraF) >= D.Fin) return fat::MuestraCorto(C.Corto, Japones_);
  if (C.EntraI >= C.EntraF)
    return fat::MuestraCorto(C.Corto, Japones_, D.Slot(size_t(C.EntraF))[12]);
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

int64_t TSis_VFAT::SectorDeDir(const TDirCache& D, uint64_t S) const {
  if (D.Cadena.empty()) return G_.SectorRaiz() + int64_t(S);
  return G_.ClusterASector(D.Cadena[S / G_.SecPerClus]) + int64_t(S % G_.SecPerClus);
}

bool TSis_VFAT::UnaEscritura(const TDirCache& D, size_t A, size_t B) const {
  if (B > D.Capacidad) return false;
  const uint32_t ls = 1u << G_.BSec;
  const uint64_t s0 = uint64_t(A) * 32 / ls, s1 = (uint64_t(B) * 32 + ls - 1) / ls;
  for (uint64_t t = s0 + 1; t < s1; ++t)
    if (SectorDeDir(D, t) != SectorDeDir(D, s0) + int64_t(t - s0)) return false;
  return true;
}

void TSis_VFAT::EscribeDir(TDirCache& D, bool Baja) {
  if (D.SucioIni >= D.SucioFin) return;
  const uint64_t a = uint64_t(D.SucioIni) * 32, b = uint64_t(D.SucioFin) * 32;
  const uint32_t ls = 1u << G_.BSec;
  const uint64_t s0 = a / ls, s1 = (b + ls - 1) / ls;  // sectors within the content
  // Sector runs that are contiguous on the medium, each in one write.
  std::vector<std::pair<uint64_t, uint64_t>> tramos;
  for (uint64_t s = s0, t; s < s1; s = t) {
    t = s + 1;
    while (t < s1 && SectorDeDir(D, t) == SectorDeDir(D, s) + int64_t(t - s)) ++t;
    tramos.emplace_back(s, t);
  }
  if (Baja) std::reverse(tramos.begin(), tramos.end());
  for (auto [s, t] : tramos)
    EscribeSectores(SectorDeDir(D, s), int32_t(t - s),
                    std::span<const uint8_t>(&D.Slots[s * ls], (t - s) * ls));
  D.SucioIni = SIZE_MAX;
  D.SucioFin = 0;
}

size_t TSis_VFAT::Lugar(TDirCache& D, size_t K, uint32_t& Clusters) {
  Clusters = 0;
  // Deleted slots are used again where K of them follow one another; nothing moves.
  size_t racha = 0, inicio = 0, hueco = D.Fin;
  for (size_t i = D.Pista; i < D.Fin; ++i) {
    if (D.Slots[i * 32] != 0xE5) {
      racha = 0;
      continue;
    }
    hueco = std::min(hueco, i);
    if (racha++ == 0) inicio = i;
    if (racha == K) {
      D.Pista = hueco;
      return inicio;
    }
  }
  D.Pista = hueco;
  // Past the end every slot is free; deleted slots just before it join them.
  const size_t t = racha ? inicio : D.Fin;
  if (t + K <= D.Capacidad) return t;
  if (D.Fija) throw ESistema(T("El directorio raíz está lleno"));
  const size_t porCluster = G_.BytesPorCluster / 32;
  const size_t n = (t + K - D.Capacidad + porCluster - 1) / porCluster;
  if (D.Cadena.empty() || D.Capacidad + n * porCluster > kMaxRanuras)
    throw ESistema(T("El directorio está lleno"));
  Clusters = uint32_t(n);
  return t;
}

void TSis_VFAT::Crece(TDirCache& D, const TLClusters& Nuevos) {
  if (Nuevos.empty()) return;
  // Zeros on the medium before the chain reaches them: every new slot reads as free.
  std::vector<uint8_t> ceros(size_t(G_.BytesPorCluster) * Nuevos.size(), 0);
  EscribeClusters(Nuevos, 0, Nuevos.size(), ceros.data(), TEscritura::Nueva);
  Fat_->PonEntradaFAT(D.Cadena.back(), Nuevos[0]);
  for (size_t k = 0; k + 1 < Nuevos.size(); ++k) Fat_->PonEntradaFAT(Nuevos[k], Nuevos[k + 1]);
  Fat_->PonEntradaFAT(Nuevos.back(), -1);
  D.Cadena.insert(D.Cadena.end(), Nuevos.begin(), Nuevos.end());
  D.Slots.resize(D.Cadena.size() * G_.BytesPorCluster, 0);
  D.Capacidad = D.Slots.size() / 32;
}

void TSis_VFAT::MarcaFin(TDirCache& D, size_t S, size_t K) {
  const size_t f = S + K;
  if (f <= D.Fin || f >= D.Capacidad || D.Slots[f * 32] == 0) return;
  D.Slots[f * 32] = 0;
  D.Sucio(f, f + 1);
  EscribeDir(D);
}

std::vector<TRanura> TSis_VFAT::Ranuras(TDirCache& D, const std::string& Nom,
                                        const uint8_t* Corto32) {
  TRanura corto;
  std::memcpy(corto.data(), Corto32, 32);
  fat::TN10 n;
  uint8_t caso = 0;  // a name in small letters: one slot, its case in byte 12
  bool soloCorto = fat::EsCorto83(Nom, n, &caso) && !D.Cortos.count(Clave(n));
  if (!soloCorto) {
    std::string base, ext;
    bool perdida;
    fat::BaseAlias(Nom, base, ext, perdida);
    n = fat::Alias(base, ext, 0);
    if (perdida || D.Cortos.count(Clave(n))) {
      // ~1, ~2... in order. A tail of d digits keeps 7 - d characters of the base: each
      // such prefix has its own run, which names differing only past it share, so a
      // long run of similar names never probes the same tail twice.
      bool hallado = false;
      for (int d = 1, desde = 1; !hallado; ++d, desde *= 10) {
        if (d > 6) throw ESistema(T("No quedan nombres cortos libres"));
        int& cola = D.Cola[base.substr(0, size_t(7 - d)) + "." + ext + char('0' + d)];
        for (cola = std::max(cola, desde); cola < desde * 10; ++cola) {
          n = fat::Alias(base, ext, cola);
          if (!D.Cortos.count(Clave(n))) {
            hallado = true;
            break;
          }
        }
      }
    }
  }
  std::copy(n.begin(), n.end(), corto.begin());
  corto[12] = soloCorto ? caso : 0;  // with a long name, that carries the case
  std::vector<TRanura> r;
  if (!soloCorto) {
    std::u16string u;
    fat::De8A16(Nom, u);
    r = fat::RanurasLargas(u, fat::SumaCorto(n));
  }
  r.push_back(corto);
  return r;
}

void TSis_VFAT::EnSitio(TDirCache& D, const TCallBack& C, const std::string& Nom,
                        const uint8_t* Corto32, std::vector<TRanura>& R, size_t& S) {
  const size_t i0 = size_t(C.EntraI), f0 = size_t(C.EntraF);
  const std::string k = Clave(C.Corto);
  struct TDevuelve {
    TDirCache& D;
    const std::string& K;
    size_t I0;
    std::vector<uint8_t> Propias;
    ~TDevuelve() {
      std::copy(Propias.begin(), Propias.end(), D.Slot(I0));
      ++D.Cortos[K];
    }
  } devuelve{D, k, i0, {D.Slot(i0), D.Slot(f0) + 32}};
  if (--D.Cortos[k] <= 0) D.Cortos.erase(k);
  for (size_t i = i0; i <= f0; ++i) D.Slots[i * 32] = 0xE5;
  R = Ranuras(D, Nom, Corto32);
  const size_t n = R.size();
  // Every slot of the new place free (deleted, or past the end), and the old slots
  // with the new ones in one write.
  auto cabe = [&](size_t I) {
    if (I + n > D.Capacidad) return false;
    for (size_t i = I; i < std::min(I + n, D.Fin); ++i)
      if (D.Slots[i * 32] != 0xE5) return false;
    return UnaEscritura(D, std::min(I, i0), std::max(I + n, f0 + 1));
  };
  S = SIZE_MAX;
  if (f0 + 1 >= n && cabe(f0 + 1 - n))
    S = f0 + 1 - n;
  else if (cabe(i0))
    S = i0;
}

void TSis_VFAT::Pon(TDirCache& D, size_t S, const std::vector<TRanura>& R) {
  for (size_t k = 0; k < R.size(); ++k) std::memcpy(D.Slot(S + k), R[k].data(), 32);
  D.Fin = std::max(D.Fin, S + R.size());
  D.Sucio(S, S + R.size());
}

void TSis_VFAT::Inscribe(TDirCache& D, TArchivo& A, size_t S, size_t K) {
  auto& c = A.Datos<TCallBack>();
  c.EntraI = int32_t(S);
  c.EntraF = int32_t(S + K - 1);
  std::copy(D.Slot(S + K - 1), D.Slot(S + K - 1) + 11, c.Corto.begin());
  ++D.Cortos[Clave(c.Corto)];
  CuentaNombres(D, A.Nombre, c.Corto, 1);
}

void TSis_VFAT::Quita(TDirCache& D, const TCallBack& C) {
  if (C.EntraF < 0 || size_t(C.EntraF) >= D.Fin) return;
  for (int32_t i = C.EntraI; i <= C.EntraF; ++i) D.Slots[size_t(i) * 32] = 0xE5;
  D.Sucio(size_t(C.EntraI), size_t(C.EntraF) + 1);
  D.Pista = std::min(D.Pista, size_t(C.EntraI));
}

void TSis_VFAT::Desinscribe(TDirCache& D, TArchivo& A, const std::string& Nombre) {
  auto& c = A.Datos<TCallBack>();
  const std::string k = Clave(c.Corto);
  if (--D.Cortos[k] <= 0) D.Cortos.erase(k);
  CuentaNombres(D, Nombre, c.Corto, -1);
}

void TSis_VFAT::PonPunto2(TDirCache& d, uint32_t ClusterPadre) {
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

TArchivo* TSis_VFAT::BuscaHijo(TArchivo& Dir, const std::string& Nombre) {
  const std::string n = fat::Pliega(Nombre);
  TArchivo* alias = nullptr;
  for (auto& h : Dir.Hijos) {
    if (fat::Pliega(h->Nombre) == n) return h.get();
    // The long name of one entry wins over the alias of another.
    if (!alias && fat::Pliega(fat::MuestraCorto(h->Datos<TCallBack>().Corto, Japones_)) == n)
      alias = h.get();
  }
  return alias;
}
