// Reading the tree: the root's own entries (bitmap, up-case table, label, GUID), every
// directory's entry sets, and the check at opening for damage a write would spread.
#include <algorithm>
#include <cstdio>

#include "core/codigos.h"
#include "core/comprobacion.h"
#include "core/lector.h"
#include "filesystems/exfat/sistema_exfat.h"

using namespace exf;

namespace {
constexpr uint64_t kMaxDirectorio = 256 << 20;  // the largest directory exFAT allows
// A directory at this level still gets its entries listed, but the directories inside it are not
// entered.
constexpr int kMaxProfundidad = 1000;
// An up-case table longer than this is not read, and the volume opens read-only.
constexpr uint64_t kMaxMayus = 256 << 10;
}  // namespace

// The root has no entry set that would give its length, so its extent comes from following the FAT
// from G_.Raiz. The limit passed is one cluster more than the largest directory takes: with
// 4096-byte clusters, 65536 + 1.
TSis_ExFAT::TTramos TSis_ExFAT::TramosRaiz() {
  const uint64_t max = kMaxDirectorio / G_.BytesCluster() + 1;
  return Agrupa(Fat_->Cadena(G_.Raiz, size_t(max)));
}

// The callback tells the two cases apart: a directory read from an entry set keeps its cluster,
// length and contiguity there, while the root was created without one and follows its FAT chain.
// T, when given, receives the runs really read, after any cut made below.
std::vector<uint8_t> TSis_ExFAT::Contenido(const TArchivo& Dir, TTramos* T) {
  TTramos t;
  if (auto* c = dynamic_cast<const TCallBack*>(Dir.CallBack())) {
    const uint64_t bpc = G_.BytesCluster();
    // The length is capped before it is rounded up to clusters, so a damaged entry cannot ask for
    // more than 256 MiB. With 4096-byte clusters, 5000 bytes give 2 and 0 bytes give none.
    const uint64_t n = (std::min(c->Largo, kMaxDirectorio) + bpc - 1) / bpc;
    t = Tramos(c->Cluster, c->Contiguo, n);
  } else {
    t = TramosRaiz();
  }
  // LeeArbol fills Visto_ and empties it when it ends, so later calls read the directory whole.
  if (!Visto_.empty()) {
    // At opening, a cluster already read as a directory ends this one there.
    TTramos r;
    for (const TTramo& x : t) {
      // Keeps the part of the run before the first cluster already seen: 5 clusters from 10, with
      // 13 seen, become 3 from 10, and the runs after it are dropped. Without this a directory
      // that leads back to itself would be read again at every level.
      uint32_t k = 0;
      while (k < x.N && !Visto_[x.Primero + k]) Visto_[x.Primero + k++] = true;
      if (k) r.push_back({x.Primero, k});
      if (k < x.N) break;
    }
    t = std::move(r);
  }
  std::vector<uint8_t> b;
  LeeTramos(t, b);
  if (T) *T = std::move(t);
  return b;
}

// Takes from the root what describes the volume; LeeDir reads the files from the same bytes
// afterwards. A bitmap or up-case table that fails its checks does not stop the opening, it only
// makes the volume read-only.
void TSis_ExFAT::LeeRaizEspecial(const std::vector<uint8_t>& D) {
  const lec::TLector<> l(D, T("exFAT: directorio raíz dañado"));
  bool hayMapa = false, hayMayus = false;
  for (size_t p = 0; p + kEntrada <= D.size(); p += kEntrada) {
    const uint8_t t = D[p];
    if (t == kFin) break;
    // Bit 0 of the entry's flags tells which FAT the bitmap goes with. NumFATs - 1 masks the
    // volume's active bit away when there is one FAT, so bitmap 0 is taken; with two FATs and that
    // bit set, bitmap 1 is.
    if (t == kMapa && !hayMapa && (l.U8(p + 1) & 1) == (G_.Banderas & 1 & (G_.NumFATs - 1))) {
      // Set before the checks, so a bitmap that fails them is not reported a second time as
      // missing.
      hayMapa = true;
      const uint32_t c = l.Le32(p + 20);
      const uint64_t largo = l.Le64(p + 24), bpc = G_.BytesCluster();
      // One bit per cluster, rounded up to bytes: 1001 clusters need 126. Up to one cluster more
      // is accepted, and the run must end inside the heap, whose numbering starts at 2.
      const uint64_t necesarios = (uint64_t(G_.Clusters) + 7) / 8;
      if (largo < necesarios || largo > necesarios + bpc || !G_.Valido(c) ||
          c - 2 + (largo + bpc - 1) / bpc > G_.Clusters) {
        SoloLecturaPor(T("exFAT: el mapa de bits no cabe en el volumen"));
        continue;
      }
      // Kept contiguous, as every implementation reads it.
      MapaTramos_ = {{c, uint32_t((largo + bpc - 1) / bpc)}};
      std::vector<uint8_t> b;
      LeeTramos(MapaTramos_, b);
      b.resize(size_t(largo));
      Mapa_ = std::make_unique<TMapaBits>(std::move(b), G_);
    } else if (t == kTablaMayus && !hayMayus) {
      hayMayus = true;
      const uint32_t suma = l.Le32(p + 4), c = l.Le32(p + 20);
      const uint64_t largo = l.Le64(p + 24), bpc = G_.BytesCluster();
      std::vector<uint8_t> b;
      if (largo > 0 && largo <= kMaxMayus && G_.Valido(c) &&
          c - 2 + (largo + bpc - 1) / bpc <= G_.Clusters) {
        MayusTramos_ = {{c, uint32_t((largo + bpc - 1) / bpc)}};
        LeeTramos(MayusTramos_, b);
        b.resize(size_t(largo));
      }
      // The order counts: b is empty when the length or place was out of range, and Lee only gets
      // bytes whose checksum matched.
      if (b.empty() || SumaTabla(b) != suma || !Mayus_.Lee(b))
        SoloLecturaPor(T("exFAT: la tabla de mayúsculas está dañada"));
    } else if (t == kEtiqueta) {
      const size_t n = std::min<size_t>(l.U8(p + 1), 11);
      Etiqueta_ = cod::DeUtf16Le(l.Trozo(p + 2, 2 * n));
    } else if (t == kGuid) {
      // The first three fields of a GUID are stored little-endian, so their bytes are printed in
      // reverse; the last eight go in order.
      const auto g = l.Trozo(p + 6, 16);
      char b[40];
      std::snprintf(b, sizeof b,
                    "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
                    g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12],
                    g[13], g[14], g[15]);
      Guid_ = b;
    }
  }
  if (!hayMapa) SoloLecturaPor(T("exFAT: no hay mapa de bits"));
  if (!hayMayus) SoloLecturaPor(T("exFAT: no hay tabla de mayúsculas"));
}

// Shared by the reading of the tree and by Nodo, so an entry just written looks the same as one
// read at opening. Long is -1 for a directory, whose real length stays in Largo.
void TSis_ExFAT::PonDatos(TArchivo& A, const TConjunto& C) {
  auto& d = A.Datos<TCallBack>();
  d.Largo = C.Largo;
  d.Validos = C.Validos;
  d.Cluster = C.Cluster;
  d.Contiguo = C.Contiguo();
  A.Nombre = cod::De16A8(C.Nombre);
  A.Long = C.EsDir() ? -1 : int64_t(std::min<uint64_t>(C.Largo, INT64_MAX));
  A.Momento = Momento(C.Modifica, C.Modifica10, C.ModificaUtc);
  A.Atributos = 0;
  if (C.Atributos & 0x01) A.Atributos |= atRO;
  if (C.Atributos & 0x02) A.Atributos |= atOcu;
  if (C.Atributos & 0x04) A.Atributos |= atSys;
  if (C.Atributos & 0x20) A.Atributos |= atArc;
}

void TSis_ExFAT::LeeDir(TArchivo& Dir, const std::vector<uint8_t>& D) {
  const size_t n = D.size() / kEntrada;
  for (size_t i = 0; i < n;) {
    const uint8_t t = D[i * kEntrada];
    if (t == kFin) break;
    if (t != kFichero) {
      // A benign primary (the GUID, vendor ones) takes its secondaries along.
      const bool conSecundarias = (t & 0xE0) == 0xA0;
      // A deleted or unknown entry moves one step. A primary with the in-use and benign bits also
      // skips the secondaries its second byte counts, so a count of 2 moves i by 3.
      i += 1 + (conSecundarias ? D[i * kEntrada + 1] : 0);
      continue;
    }
    TConjunto c;
    size_t k = 1;
    std::string motivo;
    if (!LeeConjunto(D, i, c, k, motivo)) {
      // Only the first damage is logged, but all of it is counted, and any count makes
      // CompruebaAlAbrir set the volume read-only.
      if (DanadosEnArbol_++ == 0)
        Registra(Formato(T("exFAT: conjunto de entradas dañado en \"%s\", entrada %d (%s)"),
                         Dir.Ruta(), int64_t(i), motivo));
      i += k;
      continue;
    }
    auto cb = std::make_unique<TCallBack>();
    // Place and size of the set within its parent, which delete, move and rename use to find it
    // again.
    cb->Entrada = int32_t(i);
    cb->Cuantas = uint8_t(k);
    TArchivo& a = c.EsDir()
                      ? static_cast<TArchivo&>(TArchivo::Create<TAr_Dir>(*this, Dir, std::move(cb)))
                      : TArchivo::Create<TAr_Fichero>(*this, Dir, std::move(cb));
    PonDatos(a, c);
    i += k;
  }
}

// Walks the tree with a stack of its own, so deep nesting does not use up the call stack.
void TSis_ExFAT::LeeArbol() {
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, nullptr);
  Raiz->Long = -1;
  Visto_.assign(size_t(G_.Clusters) + 2, false);
  struct TPendiente {
    TArchivo* Dir;
    int Nivel;
  };
  std::vector<TPendiente> pila{{Raiz.get(), 0}};
  while (!pila.empty()) {
    const TPendiente p = pila.back();
    pila.pop_back();
    std::vector<uint8_t> d;
    try {
      d = Contenido(*p.Dir);
    } catch (const ESistema& e) {
      // Without the root there is no volume to show, so its failure goes on to the caller. Any
      // other directory stays in the tree without children.
      if (p.Dir == Raiz.get()) throw;
      ++DanadosEnArbol_;
      Registra(Formato(T("exFAT: \"%s\": %s"), p.Dir->Ruta(), std::string(e.what())));
      continue;
    }
    if (p.Dir == Raiz.get()) LeeRaizEspecial(d);
    const size_t antes = p.Dir->Hijos.size();
    LeeDir(*p.Dir, d);
    if (p.Nivel >= kMaxProfundidad) continue;
    // Pushed last to first, so they are popped in directory order; with Visto_, the directory read
    // first keeps a cluster that two of them claim.
    for (size_t i = p.Dir->Hijos.size(); i > antes; --i) {
      TArchivo& h = *p.Dir->Hijos[i - 1];
      if (h.EsDir()) pila.push_back({&h, p.Nivel + 1});
    }
  }
  Visto_ = {};
}

void TSis_ExFAT::CompruebaAlAbrir() {
  if (DanadosEnArbol_) SoloLecturaPor(T("exFAT: hay conjuntos de entradas dañados"));
  if (!Mapa_ || !SoloLectura_.empty()) return;
  // Every allocation once, and in use in the bitmap: otherwise a write could hand out
  // clusters that an entry still names.
  std::vector<bool> tomado(size_t(G_.Clusters) + 2, false);
  std::string aviso;
  // Stops at the first problem, as aviso holds a single message and one is enough to forbid
  // writing.
  auto marca = [&](const TTramos& L, const std::string& Quien) {
    for (const TTramo& t : L)
      for (uint32_t k = 0; k < t.N && aviso.empty(); ++k) {
        const uint32_t c = t.Primero + k;
        if (tomado[c])
          aviso = Formato(T("exFAT: el cluster %d de \"%s\" ya lo usa otra entrada"), int64_t(c),
                          Quien);
        else if (!Mapa_->Usado(c))
          aviso = Formato(T("exFAT: el cluster %d de \"%s\" está libre en el mapa de bits"),
                          int64_t(c), Quien);
        tomado[c] = true;
      }
  };
  marca(MapaTramos_, "$Bitmap");
  marca(MayusTramos_, "$UpCase");
  marca(TramosRaiz(), "/");
  std::vector<TArchivo*> pila{Raiz.get()};
  while (!pila.empty() && aviso.empty()) {
    TArchivo* a = pila.back();
    pila.pop_back();
    for (auto& h : a->Hijos) pila.push_back(h.get());
    auto* c = dynamic_cast<TCallBack*>(a->CallBack());
    // The root has no callback; its clusters were marked above from its chain.
    if (!c) continue;
    const uint64_t bpc = G_.BytesCluster();
    try {
      marca(Tramos(c->Cluster, c->Contiguo, (c->Largo + bpc - 1) / bpc), a->Ruta());
    } catch (const ESistema& e) {
      aviso = Formato(T("exFAT: \"%s\": %s"), a->Ruta(), std::string(e.what()));
    }
  }
  if (!aviso.empty()) SoloLecturaPor(aviso);
}
