// The machinery of writing exFAT volumes. Every operation checks what it needs before
// its first write, and orders its writes so that a crash between any two of them
// leaves at worst clusters in use that no entry names (lost space):
// - data first, then the FAT (for chained files) and the bitmap, then the entry set,
//   whose file entry is written last when the set spans writes;
// - a directory grows by zeroed clusters, marked in the bitmap (and chained), before
//   its chain or its parent's set takes them in; one that cannot grow in place is
//   copied to a larger contiguous run first, which its parent's set then names;
// - a rename or a move that cannot rewrite the set in place writes the new set whole
//   before the old one is cleared: a crash in between leaves two entries naming the
//   same clusters (fsck keeps one), never none;
// - a deletion clears the set's in-use bits (its file entry first), then frees the
//   clusters in the bitmap (the FAT is left as it is: free clusters' links mean
//   nothing).
// An operation that fails puts the tables and directories back as they were, in
// memory and on the medium as far as the medium lets it.
#include <algorithm>

#include "core/codigos.h"
#include "core/lector.h"
#include "filesystems/exfat/exfat_cache.h"
#include "filesystems/exfat/exfat_deshacer.h"

using namespace exf;

namespace {
constexpr size_t kTransferencia = 1 << 20;
}  // namespace

void TSis_ExFAT::CompruebaEscritura() const {
  if (!SoloLectura_.empty()) throw ESistema(SoloLectura_);
  if (G_.NumFATs != 1) throw ESistema(T("exFAT: los volúmenes con dos FAT no se escriben"));
}

TSis_ExFAT::TDirCache& TSis_ExFAT::Cache(TArchivo& Dir) {
  auto it = Caches_.find(&Dir);
  if (it != Caches_.end()) return *it->second;
  auto d = std::make_unique<TDirCache>();
  d->Dir = &Dir;
  d->Bytes = Contenido(Dir, &d->Tramos);
  d->Fin = d->Capacidad();
  for (size_t i = 0; i < d->Capacidad(); ++i)
    if (d->E(i)[0] == kFin) {
      d->Fin = i;
      break;
    }
  // The names as the medium has them: a node being renamed has its new name already.
  for (auto& h : Dir.Hijos) {
    const auto* c = dynamic_cast<const TCallBack*>(h->CallBack());
    TConjunto k;
    size_t n = 0;
    std::string motivo;
    if (c && c->Entrada >= 0 && LeeConjunto(d->Bytes, size_t(c->Entrada), k, n, motivo))
      d->Nombres.insert(Mayus_.Sube(k.Nombre));
  }
  return *Caches_.emplace(&Dir, std::move(d)).first->second;
}

void TSis_ExFAT::Olvida(TArchivo& A) {
  std::vector<TArchivo*> pila{&A};
  while (!pila.empty()) {
    TArchivo* a = pila.back();
    pila.pop_back();
    Caches_.erase(a);
    for (auto& h : a->Hijos) pila.push_back(h.get());
  }
}

std::u16string TSis_ExFAT::NombreNuevo(const std::string& Nom) const {
  std::u16string u;
  bool ok =
      cod::De8A16(Nom, u) && !u.empty() && u.size() <= kMaxNombre && Nom != "." && Nom != "..";
  for (char16_t c : u)
    ok =
        ok && c >= 0x20 && std::u16string_view(u"\"*/:<>?\\|").find(c) == std::u16string_view::npos;
  if (!ok) throw ESistema(Formato(T("Nombre no válido: \"%s\""), Nom));
  return u;
}

TSis_ExFAT::TDirCache& TSis_ExFAT::DirParaNueva(TArchivo& Dir, const std::u16string& Nom) {
  CompruebaEscritura();
  if (!Dir.EsDir()) throw ESistema(T("No es un directorio"));
  TDirCache& d = Cache(Dir);
  if (d.Nombres.count(Mayus_.Sube(Nom))) throw ESistema(T("Ya existe el archivo"));
  return d;
}

// ---------------------------------------------------------------- entries on the medium

namespace {
// The sector of byte Off of content laid out in runs T.
int64_t SectorDe(const TSis_ExFAT::TTramos& L, const exf::TGeometria& G, uint64_t Off) {
  uint64_t c = Off / G.BytesCluster();
  for (const auto& t : L) {
    if (c < t.N)
      return G.ClusterASector(t.Primero + uint32_t(c)) +
             int64_t((Off % G.BytesCluster()) >> G.BitSector);
    c -= t.N;
  }
  throw ESistema(T("Entrada de directorio no encontrada"));
}
}  // namespace

bool TSis_ExFAT::UnaEscritura(const TDirCache& D, size_t Ini, size_t Fin) const {
  const uint64_t a = uint64_t(Ini) * kEntrada, b = uint64_t(Fin) * kEntrada - 1;
  return SectorDe(D.Tramos, G_, b) - SectorDe(D.Tramos, G_, a) ==
         int64_t((b >> G_.BitSector) - (a >> G_.BitSector));
}

void TSis_ExFAT::EscribeEntradas(TDirCache& D, size_t Ini, size_t Fin, bool PrimeroAlFinal) {
  Fin = std::min(Fin, D.Capacidad());
  if (Ini >= Fin) return;
  // The sectors touched, grouped in runs that lie one after another on the medium.
  struct TRun {
    int64_t Sector;
    uint64_t Off;
    int32_t N;
  };
  std::vector<TRun> runs;
  const uint64_t bs = G_.BytesSector();
  for (uint64_t off = uint64_t(Ini) * kEntrada / bs * bs; off < uint64_t(Fin) * kEntrada;
       off += bs) {
    const int64_t s = SectorDe(D.Tramos, G_, off);
    if (!runs.empty() && runs.back().Sector + runs.back().N == s)
      ++runs.back().N;
    else
      runs.push_back({s, off, 1});
  }
  if (PrimeroAlFinal) std::rotate(runs.begin(), runs.begin() + 1, runs.end());
  for (const TRun& r : runs)
    EscribeSectores(r.Sector, r.N, std::span<const uint8_t>(&D.Bytes[r.Off], size_t(r.N) * bs));
}

void TSis_ExFAT::PonConjunto(TDirCache& D, size_t S, const std::vector<uint8_t>& E) {
  const size_t k = E.size() / kEntrada;
  std::copy(E.begin(), E.end(), D.E(S));
  if (S + k > D.Fin && S <= D.Fin) D.Fin = S + k;
  EscribeEntradas(D, S, S + k, true);
}

void TSis_ExFAT::QuitaConjunto(TDirCache& D, size_t S, size_t N) {
  for (size_t i = S; i < S + N && i < D.Capacidad(); ++i) D.E(i)[0] &= uint8_t(~kEnUso);
  D.Pista = std::min(D.Pista, S);
  EscribeEntradas(D, S, S + N, false);
}

TConjunto TSis_ExFAT::ConjuntoDe(TArchivo& A) {
  auto& c = A.Datos<TCallBack>();
  TDirCache& d = Cache(*A.Padre);
  TConjunto r;
  size_t n = 0;
  std::string motivo;
  if (c.Entrada < 0 || !LeeConjunto(d.Bytes, size_t(c.Entrada), r, n, motivo) || n != c.Cuantas)
    throw ESistema(T("Entrada de directorio no encontrada"));
  return r;
}

// ---------------------------------------------------------------- allocation

void TSis_ExFAT::VuelcaTablas() {
  const uint32_t bs = G_.BytesSector();
  auto escribe = [&](const std::vector<uint32_t>& S, auto Sector, auto Bytes) {
    for (size_t i = 0; i < S.size();) {
      size_t j = i + 1;
      while (j < S.size() && S[j] == S[j - 1] + 1 && (j - i) * bs < kTransferencia) ++j;
      std::vector<uint8_t> b;
      for (size_t k = i; k < j; ++k) {
        const auto s = Bytes(S[k]);
        b.insert(b.end(), s.begin(), s.end());
      }
      EscribeSectores(Sector(S[i]), int32_t(j - i), b);
      i = j;
    }
  };
  escribe(
      Fat_->TomaSucios(), [&](uint32_t S) { return G_.SectorFAT() + S; },
      [&](uint32_t S) { return Fat_->Sector(S); });
  const auto& m = Mapa_->Bytes();
  escribe(
      Mapa_->TomaSucios(),
      [&](uint32_t S) { return G_.ClusterASector(MapaTramos_[0].Primero) + S; },
      [&](uint32_t S) {
        std::vector<uint8_t> b(bs, 0);
        const size_t p = size_t(S) * bs;
        std::copy(m.begin() + long(p), m.begin() + long(std::min(m.size(), p + bs)), b.begin());
        return b;
      });
}

TLClusters TSis_ExFAT::Reserva(uint32_t N, bool& Contiguo) {
  TLClusters l = Mapa_->Contiguos(N);
  Contiguo = !l.empty();
  if (!Contiguo) l = Mapa_->Sueltos(N);
  if (l.size() < N) throw ESistema(T("No hay espacio"));
  for (uint32_t c : l) Mapa_->Pon(c, true);
  if (!Contiguo)
    for (size_t i = 0; i < l.size(); ++i) Fat_->Pon(l[i], i + 1 < l.size() ? l[i + 1] : kFinCadena);
  return l;
}

void TSis_ExFAT::Libera(uint32_t Cluster, bool Contiguo, uint64_t Largo) {
  const uint64_t bpc = G_.BytesCluster();
  TTramos t;
  try {
    t = Tramos(Cluster, Contiguo, (Largo + bpc - 1) / bpc);
  } catch (const ESistema&) {
    return;  // a broken chain keeps its clusters: lost space, never a double use
  }
  for (const TTramo& x : t)
    for (uint32_t k = 0; k < x.N; ++k) Mapa_->Pon(x.Primero + k, false);
}

void TSis_ExFAT::EscribeClusters(const TLClusters& L, size_t Desde, size_t N, const uint8_t* B) {
  const size_t bpc = G_.BytesCluster();
  for (size_t i = Desde; i < Desde + N;) {
    size_t j = i + 1;
    while (j < Desde + N && L[j] == L[j - 1] + 1) ++j;
    EscribeSectores(G_.ClusterASector(L[i]), int32_t((j - i) << G_.BitCluster),
                    std::span(B + (i - Desde) * bpc, (j - i) * bpc));
    i = j;
  }
}

// ---------------------------------------------------------------- directories

size_t TSis_ExFAT::Lugar(TDeshacer& U, TDirCache& D, size_t K) {
  size_t i = D.Pista;
  bool vistoLibre = false;
  while (i < D.Fin) {
    if (!D.Libre(i)) {
      ++i;
      continue;
    }
    if (!vistoLibre) D.Pista = i;
    vistoLibre = true;
    size_t j = i;
    while (j < D.Fin && j - i < K && D.Libre(j)) ++j;
    if (j - i >= K) return i;
    if (j == D.Fin) break;  // the run goes on past the end marker
    i = j;
  }
  if (!vistoLibre) D.Pista = D.Fin;
  // From the end marker (or the free run that reaches it) on.
  size_t s = D.Fin;
  while (s > D.Pista && D.Libre(s - 1) && D.Fin - (s - 1) <= K) --s;
  if (s + K > D.Capacidad()) {
    const uint64_t falta = uint64_t(s + K - D.Capacidad()) * kEntrada;
    const uint64_t bpc = G_.BytesCluster();
    if (D.Bytes.size() + falta > (256u << 20)) throw ESistema(T("El directorio está lleno"));
    Crece(U, D, uint32_t((falta + bpc - 1) / bpc));
  }
  // Stale bytes right after the new set would read as entries: an end marker there,
  // written on its own first.
  if (s + K < D.Capacidad() && s + K >= D.Fin && D.E(s + K)[0] != kFin) {
    U.Guarda(D, s + K, s + K + 1);
    D.E(s + K)[0] = kFin;
    EscribeEntradas(D, s + K, s + K + 1);
  }
  return s;
}

void TSis_ExFAT::Crece(TDeshacer& U, TDirCache& D, uint32_t G) {
  auto* cb = dynamic_cast<TCallBack*>(D.Dir->CallBack());
  const uint32_t ultimo = D.Tramos.back().Primero + D.Tramos.back().N - 1;
  const bool eraContiguo = cb && cb->Contiguo;
  if (cb && !(eraContiguo && Mapa_->LibresTras(ultimo, G)) && Traslada(U, D, G)) return;
  TLClusters nuevos;
  if (Mapa_->LibresTras(ultimo, G)) {
    for (uint32_t k = 1; k <= G; ++k) nuevos.push_back(ultimo + k);
  } else {
    nuevos = Mapa_->Contiguos(G);
    if (nuevos.empty()) nuevos = Mapa_->Sueltos(G);
  }
  if (nuevos.size() < G) throw ESistema(T("No hay espacio"));
  U.GuardaDir(D);
  const std::vector<uint8_t> ceros(size_t(G) * G_.BytesCluster(), 0);
  EscribeClusters(nuevos, 0, nuevos.size(), ceros.data());
  for (uint32_t c : nuevos) Mapa_->Pon(c, true);
  const bool sigue = eraContiguo && nuevos[0] == ultimo + 1;
  if (!sigue) {
    if (eraContiguo)  // its clusters get their chain in the FAT, still unused
      for (uint32_t c = D.Tramos[0].Primero; c < ultimo; ++c) Fat_->Pon(c, c + 1);
    for (size_t i = 0; i < nuevos.size(); ++i)
      Fat_->Pon(nuevos[i], i + 1 < nuevos.size() ? nuevos[i + 1] : kFinCadena);
    if (eraContiguo) Fat_->Pon(ultimo, nuevos[0]);
    VuelcaTablas();
    // The link that makes a chained directory longer, in a write of its own.
    if (!eraContiguo) Fat_->Pon(ultimo, nuevos[0]);
  }
  VuelcaTablas();
  D.Bytes.resize(D.Bytes.size() + ceros.size(), 0);
  for (uint32_t c : nuevos) {
    if (D.Tramos.back().Primero + D.Tramos.back().N == c)
      ++D.Tramos.back().N;
    else
      D.Tramos.push_back({c, 1});
  }
  if (!cb) return;
  cb->Largo += ceros.size();
  cb->Validos = cb->Largo;
  cb->Contiguo = sigue;
  ActualizaPadre(U, D);
}

bool TSis_ExFAT::Traslada(TDeshacer& U, TDirCache& D, uint32_t G) {
  // Twice as large at least, so that a directory that keeps growing is copied a few
  // times only.
  uint32_t antes = 0;
  for (const TTramo& t : D.Tramos) antes += t.N;
  TLClusters l = Mapa_->Contiguos(std::max(antes + G, 2 * antes));
  if (l.empty()) l = Mapa_->Contiguos(antes + G);
  if (l.empty()) return false;
  U.GuardaDir(D);
  const TTramos viejos = D.Tramos;
  std::vector<uint8_t> b = D.Bytes;
  b.resize(l.size() * G_.BytesCluster(), 0);
  EscribeClusters(l, 0, l.size(), b.data());
  for (uint32_t c : l) Mapa_->Pon(c, true);
  VuelcaTablas();
  auto& cb = D.Dir->Datos<TCallBack>();
  cb.Cluster = l[0];
  cb.Largo = cb.Validos = b.size();
  cb.Contiguo = true;
  D.Bytes = std::move(b);
  D.Tramos = {{l[0], uint32_t(l.size())}};
  ActualizaPadre(U, D);
  for (const TTramo& t : viejos)
    for (uint32_t k = 0; k < t.N; ++k) Mapa_->Pon(t.Primero + k, false);
  VuelcaTablas();
  return true;
}

void TSis_ExFAT::ActualizaPadre(TDeshacer& U, TDirCache& D) {
  TArchivo& a = *D.Dir;
  auto& cb = a.Datos<TCallBack>();
  TConjunto c = ConjuntoDe(a);
  c.Largo = c.Validos = cb.Largo;
  c.Cluster = cb.Cluster;
  c.Banderas = uint8_t((c.Banderas & ~kSinCadena) | (cb.Contiguo ? kSinCadena : 0));
  TDirCache& p = Cache(*a.Padre);
  const size_t s = size_t(cb.Entrada);
  const std::vector<uint8_t> e = Entradas(c, Mayus_);
  U.Guarda(p, s, s + e.size() / kEntrada);
  std::copy(e.begin(), e.end(), p.E(s));
  EscribeEntradas(p, s, s + e.size() / kEntrada);
}
