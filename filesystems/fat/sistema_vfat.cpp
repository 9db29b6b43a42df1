#include "filesystems/fat/sistema_vfat.h"

#include <algorithm>
#include <cstdio>

#include "core/lector.h"
#include "filesystems/fat/vfat_cache.h"

using fatcache::kMaxRanuras;

const CSistema TSis_VFAT::Clase = ClaseSistema<TSis_VFAT>("TSis_VFAT");

namespace {
constexpr size_t kTransferencia = 4 << 20;  // bytes per read of content: written straight out
constexpr int kMaxProfundidad = 1000;

// Short entries (files and directories) up to the end marker: the children a
// directory's content gives, so that its list of children is allocated once.
size_t EntradasEn(const std::vector<uint8_t>& Contenido) {
  size_t r = 0;
  for (size_t i = 0; i + 32 <= Contenido.size(); i += 32) {
    const uint8_t* e = &Contenido[i];
    if (e[0] == 0) break;
    r += e[0] != 0x2E && e[0] != 0xE5 && (e[11] & 0x3F) != 0x0F && !(e[11] & 0x08);
  }
  return r;
}

// A long name in UTF-8, written once into its place; names of plain ASCII (nearly
// all) are copied straight.
void PonNombreLargo(std::string& Nombre, const char16_t* Ini, const char16_t* Fin) {
  const size_t n = size_t(Fin - Ini);
  char b[64 * 13];
  size_t k = 0;
  for (; k < n && Ini[k] < 0x80; ++k) b[k] = char(Ini[k]);
  if (k == n)
    Nombre.assign(b, n);
  else
    Nombre = fat::De16A8(std::u16string_view(Ini, n));
}
}  // namespace

std::string TSis_VFAT::Motivo(TDisco&, const TVolumen& V) {
  const int32_t ls = V.LSector();
  if (ls < 8 || ls > 12) return "sectors of " + std::to_string(V.LongSector()) + " bytes";
  std::vector<uint8_t> b(4096);
  if (!V.LeeSiExiste(0, 1, b)) return "sector 0 unreadable";
  return fat::MotivoBPB(fat::LeeBPB(b));
}

TSis_VFAT::TSis_VFAT(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  Japones_ = Vol.NombresShiftJIS;
  if (Vol.LSector() < 8 || Vol.LSector() > 12)
    throw ESistema(T("Sectores de tamaño no estandar (HARD)"));
  std::vector<uint8_t> boot(4096);
  LeeSectores(0, 1, boot);
  G_ = fat::CalculaGeometria(fat::LeeBPB(boot));
  // The extended boot record (signature 0x29): serial number and label.
  const size_t ext = G_.Tipo == TFat::Fat32 ? 64 : 36;
  if (boot[ext + 2] == 0x29) {
    HaySerie_ = true;
    Serie_ = lec::Le32(&boot[ext + 3]);
    Etiqueta_ = fat::MuestraEtiqueta(&boot[ext + 7]);
    if (Etiqueta_ == "NO NAME") Etiqueta_.clear();
  }
  // The partition's bytes counted in the volume's own sectors; the image and every
  // other partition keep theirs.
  if (G_.BSec != Vol.LSector()) Vol = Vol.EnSectoresDe(G_.BSec);
  // Only as much of the first FAT as the clusters need, and never more than the
  // medium holds: a damaged size field must not make us allocate by its claim.
  const uint64_t porEntrada = G_.Tipo == TFat::Fat12 ? 3 : G_.Tipo == TFat::Fat16 ? 4 : 8;
  const uint64_t necesarios = ((uint64_t(G_.CountofClusters) + 2) * porEntrada + 1) / 2;
  const uint64_t sectores =
      std::min<uint64_t>(G_.FATSz, (necesarios + (1u << G_.BSec) - 1) >> G_.BSec);
  const uint64_t medio = uint64_t(std::max<int64_t>(Vol.SectoresEnMedio(), 0)) << G_.BSec;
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
  // A volume larger than its partition: what lies inside the partition stays readable,
  // but nothing is written, as the clusters past its end belong to whatever follows.
  if (!Vol.Entero() && G_.TotSec > Vol.Sectores()) {
    SoloLectura_ = Formato(T("El volumen FAT ocupa %n sectores y su partición %n: se abre solo "
                             "para lectura"),
                           G_.TotSec, Vol.Sectores());
    Registra(SoloLectura_);
  }
  // A boot sector may claim more than the medium holds: writes must not land past its
  // end (they would extend an image file by what a damaged field says). A medium
  // shorter than one sector holds no cluster at all.
  const int64_t enMedio = SectoresEnMedio();
  CabeEnMedio_ = G_.FirstDataSector <= enMedio;
  const int64_t n = CabeEnMedio_ ? (enMedio - G_.FirstDataSector) / int64_t(G_.SecPerClus) : 0;
  UltimoEnMedio_ = uint32_t(std::min<int64_t>(n + 1, UINT32_MAX));
  Fat_->PonLimite(UltimoEnMedio_);
  LeeArbol();
  CompruebaAlAbrir();
}

int64_t TSis_VFAT::SectoresEnMedio() const { return Vol.SectoresEnMedio(); }

void TSis_VFAT::LeerProps(TLineas& S) {
  S.push_back("Sistema=VFAT");
  S.push_back(Formato(T("Tipo=FAT%d"), G_.Tipo == TFat::Fat12   ? 12
                                       : G_.Tipo == TFat::Fat16 ? 16
                                                                : 32));
  if (!Etiqueta_.empty()) S.push_back(Formato(T("Etiqueta=%s"), Etiqueta_));
  if (HaySerie_) {
    char b[10];
    std::snprintf(b, sizeof b, "%04X-%04X", Serie_ >> 16, Serie_ & 0xFFFF);
    S.push_back(Formato(T("Número de serie=%s"), std::string(b)));
  }
  S.push_back(Formato(T("Bytes por cluster=%n"), G_.BytesPorCluster));
  uint64_t total, libre;
  Espacio(total, libre);
  S.push_back(Formato(T("Espacio libre=%n bytes"), libre));
  if (!SoloLectura_.empty()) S.push_back(Formato(T("Solo lectura=%s"), SoloLectura_));
}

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
  // Every cluster the chain holds, however long (a loop ends it), up to the end of the
  // medium.
  TLClusters l = Fat_->CadenaClusters(C->Cluster, Fat_->Ultimo());
  l.resize(size_t(std::find_if(l.begin(), l.end(), [&](uint32_t k) { return k > UltimoEnMedio_; }) -
                  l.begin()));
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
  // Short or stale bytes are never handed out as the file's content: a chain that ends
  // (or loops) before the size, or data past the end of the medium, fail the file.
  if (l.size() < necesarios)
    throw ESistema(
        Formato(T("\"%s\": la cadena de clusters acaba antes del final del fichero"), A.Ruta()));
  if (std::any_of(l.begin(), l.end(), [&](uint32_t k) { return k > UltimoEnMedio_; }))
    throw ESistema(Formato(T("\"%s\": los datos están más allá del final del medio"), A.Ruta()));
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
      // The whole chain, read in runs up to the cluster that holds the end marker.
      TLClusters l = Fat_->CadenaClusters(c->Cluster, Fat_->Ultimo());
      size_t n = 0;
      while (n < l.size() && !Visto_[l[n]] && l[n] <= UltimoEnMedio_) Visto_[l[n++]] = true;
      const size_t bpc = G_.BytesPorCluster, porVez = std::max<size_t>(1, kTransferencia / bpc);
      for (size_t i = 0; i < n; i += porVez) {
        const size_t k = std::min(porVez, n - i);
        contenido.resize((i + k) * bpc);
        LeeClusters(l, i, k, &contenido[i * bpc]);
        bool fin = false;
        for (size_t j = i * bpc; j < contenido.size() && !fin; j += 32) fin = contenido[j] == 0;
        if (fin) break;
      }
    }
    const size_t antes = p.Dir->Hijos.size();
    const size_t usadas = LeeDir(*p.Dir, contenido);
    if (usadas > kMaxRanuras && SoloLectura_.empty()) {
      // Listed whole, but FAT tools expect no more: nothing is written to such a volume.
      SoloLectura_ =
          Formato(T("El directorio \"%s\" tiene %d entradas, más de las que FAT admite: el "
                    "volumen es de solo lectura"),
                  p.Dir->Ruta(), int(usadas));
      Registra(SoloLectura_);
    }
    if (p.Nivel >= kMaxProfundidad) continue;
    for (size_t i = p.Dir->Hijos.size(); i > antes; --i) {
      TArchivo& h = *p.Dir->Hijos[i - 1];
      if (h.EsDir()) pila.push_back({&h, p.Nivel + 1});
    }
  }
  Visto_ = {};
}

size_t TSis_VFAT::LeeDir(TArchivo& Dir, const std::vector<uint8_t>& Contenido) {
  // The long name is built from its end: each valid slot goes in front.
  char16_t largo[64 * 13];
  size_t ini = sizeof largo / sizeof largo[0];
  const size_t fin = ini;
  int esperado = 0, suma = -1, primera = 0;
  const size_t n = Contenido.size() / 32;
  Dir.Hijos.reserve(Dir.Hijos.size() + EntradasEn(Contenido));
  size_t i = 0;
  for (; i < n; ++i) {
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
    if (attr & 0x08) {
      if (&Dir == Raiz.get()) Etiqueta_ = fat::MuestraEtiqueta(e);  // the label entry wins
      continue;
    }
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
    r.EntraF = int32_t(i);
    std::copy(e, e + 11, r.Corto.begin());
    if (esperado == 1 && suma == fat::SumaCorto(r.Corto)) {
      r.EntraI = primera;
      size_t f = fin;
      while (f > ini && largo[f - 1] == 0xFFFF) --f;
      PonNombreLargo(a.Nombre, largo + ini, largo + f);
      if (Japones_) a.Nombre = fat::ComoShiftJIS(a.Nombre);
    } else {
      r.EntraI = int32_t(i);
      a.Nombre = fat::MuestraCorto(r.Corto, Japones_, e[12]);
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
  return i;
}

bool TSis_VFAT::Espacio(uint64_t& Total, uint64_t& Libre) {
  Total = uint64_t(G_.CountofClusters) * G_.BytesPorCluster;
  Libre = uint64_t(Fat_->Libres()) * G_.BytesPorCluster;
  return true;
}
