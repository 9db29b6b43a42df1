#include "filesystems/fat/sistema_vfat.h"

#include <algorithm>

#include "core/lector.h"
#include "filesystems/fat/vfat_cache.h"

const CSistema TSis_VFAT::Clase = ClaseSistema<TSis_VFAT>("TSis_VFAT");

namespace {
constexpr size_t kMaxRanuras = 65536;       // the most slots a FAT directory may have
constexpr size_t kTransferencia = 4 << 20;  // bytes per read of content: written straight out
constexpr int kMaxProfundidad = 1000;
}  // namespace

bool TSis_VFAT::Detecta(TDisco& Dsk, const ::TCallBack* CBack) {
  const int32_t ls = Dsk.Hard->LSector;
  if (ls < 8 || ls > 12) return false;
  std::vector<uint8_t> b(4096);
  try {
    Dsk.LeeSectores(0, 1, b, CBack);
  } catch (const EModelo&) {
    return false;
  }
  return fat::PareceFAT(fat::LeeBPB(b));
}

TSis_VFAT::TSis_VFAT(TDisco& Dsk, std::unique_ptr<::TCallBack> CBack)
    : TSistema(Dsk, std::move(CBack)) {
  TImagen& h = *Disco.Hard;
  Japones_ = h.NombresShiftJIS;
  if (h.LSector < 8 || h.LSector > 12) throw ESistema(T("Sectores de tamaño no estandar (HARD)"));
  std::vector<uint8_t> boot(4096);
  LeeSectores(0, 1, boot);
  G_ = fat::CalculaGeometria(fat::LeeBPB(boot));
  if (G_.BSec != h.LSector) {
    // The same byte positions counted in the volume's own sector size, for every
    // reader of this image from now on.
    if (auto* p = dynamic_cast<TCBParticion*>(CallBack.get())) p->Reescala(h.LSector, G_.BSec);
    h.NSects = int64_t((uint64_t(h.NSects) << h.LSector) >> G_.BSec);
    h.LSector = G_.BSec;
  }
  // Only as much of the first FAT as the clusters need, and never more than the
  // medium holds: a damaged size field must not make us allocate by its claim.
  const uint64_t porEntrada = G_.Tipo == TFat::Fat12 ? 3 : G_.Tipo == TFat::Fat16 ? 4 : 8;
  const uint64_t necesarios = ((uint64_t(G_.CountofClusters) + 2) * porEntrada + 1) / 2;
  const uint64_t sectores =
      std::min<uint64_t>(G_.FATSz, (necesarios + (1u << G_.BSec) - 1) >> G_.BSec);
  const uint64_t medio = uint64_t(std::max<int64_t>(h.NSects, 0)) << G_.BSec;
  if ((sectores << G_.BSec) > std::max<uint64_t>(medio, 1 << 20))
    throw ESistema(T("La FAT no cabe en el medio"));
  std::vector<uint8_t> tabla(size_t(sectores << G_.BSec));
  for (uint64_t s = 0; s < sectores;) {
    const uint32_t n = uint32_t(std::min<uint64_t>(sectores - s, kTransferencia >> G_.BSec));
    LeeSectores(int64_t(G_.RsvdSecCnt + s), int32_t(n),
                std::span(tabla).subspan(size_t(s << G_.BSec), size_t(n) << G_.BSec));
    s += n;
  }
  Fat_ = std::make_unique<fat::TTablaFAT>(std::move(tabla), G_);
  // A boot sector may claim more than the medium holds: writes must not land past its
  // end (they would extend an image file by what a damaged field says).
  if (h.NSects > 0) {
    const auto* p = dynamic_cast<const TCBParticion*>(CallBack.get());
    const int64_t medio = h.NSects - (p ? std::max<int64_t>(p->LBA0, 0) : 0);
    CabeEnMedio_ = G_.FirstDataSector <= medio;
    const int64_t n = CabeEnMedio_ ? (medio - G_.FirstDataSector) / int64_t(G_.SecPerClus) : 0;
    UltimoEnMedio_ = uint32_t(std::min<int64_t>(n + 1, UINT32_MAX));
    Fat_->PonLimite(UltimoEnMedio_);
  }
  LeeArbol();
}

void TSis_VFAT::LeerProps(TLineas& S) { S.push_back("Sistema=VFAT"); }

void TSis_VFAT::LeeClusters(const TLClusters& L, size_t Desde, size_t N, uint8_t* B) {
  const size_t bpc = G_.BytesPorCluster;
  const size_t maxRun = std::max<size_t>(1, kTransferencia / bpc);
  for (size_t i = Desde; i < Desde + N;) {
    size_t j = i + 1;
    while (j < Desde + N && j - i < maxRun && L[j] == L[j - 1] + 1) ++j;
    const size_t n = j - i;
    LeeSectores(G_.ClusterASector(L[i]), int32_t(n * G_.SecPerClus),
                std::span(B + (i - Desde) * bpc, n * bpc));
    i = j;
  }
}

std::vector<uint8_t> TSis_VFAT::LeeDirectorio(const TCallBack* C, TLClusters* Cadena) {
  std::vector<uint8_t> r;
  if (!C) {
    // The fixed root region of FAT12/16.
    r.resize(size_t(G_.RootDirSectors) << G_.BSec);
    if (!r.empty()) LeeSectores(G_.SectorRaiz(), int32_t(G_.RootDirSectors), r);
    if (Cadena) Cadena->clear();
    return r;
  }
  const size_t max = std::max<size_t>(1, kMaxRanuras * 32 / G_.BytesPorCluster);
  TLClusters l = Fat_->CadenaClusters(C->Cluster, max);
  r.resize(l.size() * G_.BytesPorCluster);
  if (!l.empty()) LeeClusters(l, 0, l.size(), r.data());
  if (Cadena) *Cadena = std::move(l);
  return r;
}

void TSis_VFAT::LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) {
  auto* c = dynamic_cast<TCallBack*>(A.CallBack());
  if (!c) {
    auto d = LeeDirectorio(nullptr, nullptr);
    St.Write(d);
    return;
  }
  if (c->Largo < 0) {
    auto d = LeeDirectorio(c, nullptr);
    St.Write(d);
    return;
  }
  if (c->Largo == 0) return;
  const size_t bpc = G_.BytesPorCluster;
  const uint64_t necesarios = (uint64_t(c->Largo) + bpc - 1) / bpc;
  const TLClusters l = Fat_->CadenaClusters(c->Cluster, size_t(necesarios));
  uint64_t quedan = uint64_t(c->Largo);
  const size_t porVez = std::max<size_t>(1, kTransferencia / bpc);
  std::vector<uint8_t> b(std::min<uint64_t>(porVez, l.size()) * bpc);
  for (size_t i = 0; i < l.size() && quedan > 0; i += porVez) {
    const size_t n = std::min(porVez, l.size() - i);
    LeeClusters(l, i, n, b.data());
    const size_t k = size_t(std::min<uint64_t>(quedan, n * bpc));
    St.Write(std::span<const uint8_t>(b.data(), k));
    quedan -= k;
  }
}

void TSis_VFAT::LeeArbol() {
  if (G_.Tipo == TFat::Fat32) {
    Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::make_unique<TCallBack>(G_.RootClus, -1));
    Raiz->Datos<TCallBack>().Archivo = Raiz.get();
  } else {
    Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, nullptr);
  }
  Raiz->Long = -1;
  // Directory clusters are read once: a directory that contains an ancestor, or two
  // directories that share clusters, end where the shared part begins.
  Visto_.assign(size_t(Fat_->Ultimo()) + 1, false);
  struct TPendiente {
    TArchivo* Dir;
    int Nivel;
  };
  std::vector<TPendiente> pila{{Raiz.get(), 0}};
  while (!pila.empty()) {
    const TPendiente p = pila.back();
    pila.pop_back();
    auto* c = dynamic_cast<TCallBack*>(p.Dir->CallBack());
    std::vector<uint8_t> contenido;
    if (!c) {
      contenido = LeeDirectorio(nullptr, nullptr);
    } else {
      const size_t max = std::max<size_t>(1, kMaxRanuras * 32 / G_.BytesPorCluster);
      TLClusters l = Fat_->CadenaClusters(c->Cluster, max);
      size_t n = 0;
      while (n < l.size() && !Visto_[l[n]]) Visto_[l[n++]] = true;
      contenido.resize(n * G_.BytesPorCluster);
      if (n) LeeClusters(l, 0, n, contenido.data());
    }
    const size_t antes = p.Dir->Hijos.size();
    LeeDir(*p.Dir, contenido);
    if (p.Nivel >= kMaxProfundidad) continue;
    for (size_t i = p.Dir->Hijos.size(); i > antes; --i) {
      TArchivo& h = *p.Dir->Hijos[i - 1];
      if (h.EsDir()) pila.push_back({&h, p.Nivel + 1});
    }
  }
  Visto_ = {};
}

void TSis_VFAT::LeeDir(TArchivo& Dir, const std::vector<uint8_t>& Contenido) {
  auto* dirC = dynamic_cast<TCallBack*>(Dir.CallBack());
  // The long name is built from its end: each valid slot goes in front.
  char16_t largo[64 * 13];
  size_t ini = sizeof largo / sizeof largo[0];
  const size_t fin = ini;
  int esperado = 0, suma = -1, primera = 0;
  const size_t n = Contenido.size() / 32;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = &Contenido[i * 32];
    if (e[0] == 0) break;
    if (e[0] == 0x2E || e[0] == 0xE5) continue;
    const uint8_t attr = e[11];
    if ((attr & 0x3F) == 0x0F) {
      char16_t c[13], t[13];
      fat::Caracteres13(e, c);
      size_t nt = 0;
      auto trozo = [&](int a, int b) {
        for (int k = a; k < b && c[k] != 0; ++k) t[nt++] = c[k];
      };
      trozo(0, 5);
      trozo(5, 11);
      trozo(11, 13);
      if (e[0] & 0x40) {
        primera = int(i);
        esperado = e[0] & 0x3F;
        suma = e[13];
        ini = fin - nt;
        std::copy(t, t + nt, largo + ini);
      } else if (suma >= 0) {
        if (esperado != (e[0] & 0x3F) + 1) {
          suma = -1;
        } else {
          --esperado;
          if (e[13] == suma && ini >= nt) {
            ini -= nt;
            std::copy(t, t + nt, largo + ini);
          }
        }
      }
      continue;
    }
    if (attr & 0x08) continue;
    uint32_t cl = lec::Le16(e + 26);
    if (G_.Tipo == TFat::Fat32) cl |= uint32_t(lec::Le16(e + 20)) << 16;
    const uint32_t tam = lec::Le32(e + 28);
    const bool esDir = attr & 0x10;
    auto cb = std::make_unique<TCallBack>(cl, esDir ? -1 : int64_t(tam));
    TCallBack& r = *cb;
    TArchivo& a = esDir
                      ? static_cast<TArchivo&>(TArchivo::Create<TAr_Dir>(*this, Dir, std::move(cb)))
                      : TArchivo::Create<TAr_Fichero>(*this, Dir, std::move(cb));
    a.Long = esDir ? -1 : int64_t(tam);
    r.Archivo = &a;
    r.Dir = &Dir;
    r.DirC = dirC;
    r.EntraF = int32_t(i);
    std::copy(e, e + 11, r.Corto.begin());
    if (esperado == 1 && suma == fat::SumaCorto(r.Corto)) {
      r.EntraI = primera;
      size_t f = fin;
      while (f > ini && largo[f - 1] == 0xFFFF) --f;
      a.Nombre = fat::De16A8(std::u16string(largo + ini, largo + f));
      if (Japones_) a.Nombre = fat::ComoShiftJIS(a.Nombre);
    } else {
      r.EntraI = int32_t(i);
      a.Nombre = fat::MuestraCorto(r.Corto, Japones_);
    }
    suma = -1;
    esperado = 0;
    ini = fin;
    a.Momento = fat::MomentoDOS(lec::Le16(e + 24), lec::Le16(e + 22));
    if (attr & 0x01) a.Atributos |= atRO;
    if (attr & 0x02) a.Atributos |= atOcu;
    if (attr & 0x04) a.Atributos |= atSys;
    if (attr & 0x20) a.Atributos |= atArc;
  }
}

bool TSis_VFAT::Espacio(uint64_t& Total, uint64_t& Libre) {
  Total = uint64_t(G_.CountofClusters) * G_.BytesPorCluster;
  Libre = uint64_t(Fat_->Libres()) * G_.BytesPorCluster;
  return true;
}
