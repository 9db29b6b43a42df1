#include "filesystems/ntfs/sistema_ntfs.h"

#include <algorithm>
#include <ctime>

#include "core/lector.h"

using namespace ntfs;

const CSistema TSis_NTFS::Clase = ClaseSistema<TSis_NTFS>("TSis_NTFS");

namespace {
constexpr uint64_t kRaiz = 5;  // the root directory's record
constexpr int kMaxProfundidad = 1000;
constexpr uint64_t kMaxMapa = 1 << 24;  // index bitmap bytes: 2^27 blocks
constexpr double kFecha1601 = -109205;  // 1601-01-01 as the model's day count

// Where the byte Off of stream F lies on the volume; UINT64_MAX where it is sparse.
uint64_t EnVolumen(const TFlujo& F, uint64_t Off, int BitClu) {
  const uint64_t v = Off >> BitClu;
  const auto it = std::partition_point(F.Runs.begin(), F.Runs.end(),
                                       [v](const TRun& r) { return r.VCN + r.Largo <= v; });
  if (it == F.Runs.end() || it->VCN > v || it->LCN == kSinCluster) return UINT64_MAX;
  return ((uint64_t(it->LCN) + (v - it->VCN)) << BitClu) + (Off & ((uint64_t(1) << BitClu) - 1));
}

// The host's standard time-zone bias in minutes (UTC = local time + bias), without
// daylight saving.
double Bias() {
  tzset();
  return double(timezone) / 60;
}
}  // namespace

std::string TSis_NTFS::Motivo(TDisco&, const TVolumen& V) {
  if (V.LSector() != kBitSector) return "sectors of " + std::to_string(V.LongSector()) + " bytes";
  std::vector<uint8_t> b(kSector);
  if (!V.LeeSiExiste(0, 1, b)) return "sector 0 unreadable";
  return MotivoNTFS(b);
}

TSis_NTFS::TSis_NTFS(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  if (Vol.LSector() != kBitSector) throw ESistema(T("Sectores distintos de 512B (HARD)"));
  CteFecha_ = kFecha1601 - Bias() / 1440;
  std::vector<uint8_t> boot(kSector);
  LeeSectores(0, 1, boot);
  // The image's sector count is no bound: raw images round it down to whole cylinders.
  // Reads past the medium's end fail in the image itself.
  G_ = CalculaGeometria(boot);

  // Record 0 describes the MFT; when it is damaged, its copy in $MFTMirr does.
  std::string error;
  for (const uint64_t c : {G_.CluMFT, G_.CluMFTMirr}) {
    try {
      LeeMFT(c, c == G_.CluMFT);
      if (!error.empty())
        Registra(
            Formato(T("NTFS: el registro 0 de la MFT está dañado (%s); se usa su copia"), error));
      error.clear();
      break;
    } catch (const EModelo& e) {
      if (error.empty()) error = e.what();
    }
  }
  if (!error.empty())
    throw ESistema(Formato(T("NTFS: el registro 0 de la MFT no se puede leer (%s)"), error));
  if (NRegistros_ <= kRaiz) throw ESistema(T("NTFS: la MFT no llega al directorio raíz"));
  LeeArbol();
}

void TSis_NTFS::LeeMFT(uint64_t Cluster, bool Completa) {
  // Its first extent is found from the boot sector, and through it the rest of its
  // attributes (a fragmented MFT may need its attribute list). A copy at another place
  // gives only what its own record holds.
  if (Cluster >= G_.Clusters) throw ESistema(T("fuera del volumen"));
  std::vector<uint8_t> r0(G_.LngMFT);
  LeeSectores(int64_t(Cluster << G_.SecClu), int32_t(G_.LngMFT >> kBitSector), r0);
  if (!AplicaSecuencia(r0, "FILE")) throw ESistema(T("secuencia de actualización incorrecta"));
  const TCabeceraRegistro cab = LeeCabecera(r0);
  Mft_ = {};
  for (auto& a : LeeAtributos(r0, cab))
    if (a.Tipo == kAtDatos && SinNombre(a) && a.NoResidente && a.VCNInicial == 0)
      Mft_.Anade(a, G_.Clusters);
  Mft_.Cierra();
  if (!Mft_.Presente) throw ESistema(T("sin datos"));
  const auto ajusta = [this] {
    const uint64_t bytes = std::min(Mft_.Tamano, BytesDe(ClustersConDatos(Mft_.Runs)));
    NRegistros_ = std::min<uint64_t>(bytes / G_.LngMFT, UINT32_MAX);
  };
  ajusta();
  for (auto& c : Cache_) c.Trozo = UINT64_MAX;
  if (!Completa) return;
  TFicha f = Ficha(0);
  if (!f.Datos.Presente || f.Datos.Residente) throw ESistema(T("sin datos"));
  Mft_ = std::move(f.Datos);
  ajusta();
  for (auto& c : Cache_) c.Trozo = UINT64_MAX;
}

void TSis_NTFS::LeerProps(TLineas& S) { S.push_back("Sistema=NTFS"); }

void TSis_NTFS::Aplica(TArchivo& A, const TFicha& F) {
  const auto flags = [&A](uint32_t At) {
    if (At & 0x20) A.Atributos |= atArc;
    if (At & 0x01) A.Atributos |= atRO;
    if (At & 0x02) A.Atributos |= atOcu;
    if (At & 0x04) A.Atributos |= atSys;
  };
  // The modification time and flags of $STANDARD_INFORMATION, as Windows and every
  // NTFS tool show them. Without it (or where it holds no time: mkntfs leaves $MFT's
  // zero), the last name that is not DOS-only gives the time.
  if (F.ConInfo) flags(F.Atributos);
  if (F.ConInfo && F.Modificado != 0) {
    A.Momento = double(F.Modificado) / 1e7 / 86400 + CteFecha_;
  } else {
    for (auto& n : F.Nombres) {
      if (n.Espacio == kEspacioDOS) continue;
      A.Momento = double(n.Cambio) / 1e7 / 86400 + CteFecha_;
      if (!F.ConInfo) flags(n.Atributos);
    }
  }
  if (!A.EsDir() && F.Datos.Presente) A.Long = int64_t(F.Datos.Tamano);
}

void TSis_NTFS::LeeIndice(const TFicha& F, uint64_t N, std::vector<TEntradaIndice>& R) {
  uint32_t lng = G_.LngIDX;
  if (F.Raiz.Presente) {
    // The root gives the directory's own block size; the boot sector's is the fallback.
    lec::TLector<ESistema> v(F.Raiz.Valor, T("raíz de índice corta"));
    const uint32_t propio = v.Le32(8);
    if (propio >= kSector && propio <= 65536 && std::has_single_bit(propio)) lng = propio;
    LeeEntradas(F.Raiz.Valor, 16, R);
  }
  if (!F.Asignacion.Presente || F.Asignacion.Residente) return;
  // Every block the bitmap marks used, in order; blocks past the clusters that hold
  // data are not there at all.
  const uint64_t bytes =
      std::min(F.Asignacion.Tamano, BytesDe(ClustersConDatos(F.Asignacion.Runs)));
  uint64_t bloques = (bytes + lng - 1) / lng;
  // The index blocks of all directories lie in distinct clusters of the volume, so
  // together they never span more than it: runs that name the same clusters again, or
  // sizes the medium cannot hold, stop there instead of listing entries again or
  // walking blocks for hours.
  if (bloques > IndiceQueda_ / lng) {
    Registra(Formato(T("NTFS: los índices pasan del tamaño del volumen; del directorio %d se "
                       "recorren %d de %d bloques"),
                     int64_t(N), int64_t(IndiceQueda_ / lng), int64_t(bloques & INT64_MAX)));
    bloques = IndiceQueda_ / lng;
  }
  IndiceQueda_ -= bloques * lng;
  std::vector<uint8_t> mapa;
  const bool conMapa = F.Mapa.Presente;
  if (conMapa) {
    TFlujo m = F.Mapa;
    m.Tamano = std::min(m.Tamano, (bloques + 7) / 8);
    mapa = Contenido(m, kMaxMapa);
  }
  std::vector<uint8_t> b(lng);
  uint64_t danados = 0, primero = 0, repetidos = 0;
  std::string motivo;
  for (uint64_t i = 0; i < bloques; ++i) {
    if (conMapa && (i / 8 >= mapa.size() || !(mapa[size_t(i / 8)] & (1 << (i % 8))))) continue;
    // A block of the volume belongs to one index: met again, its entries are not
    // listed twice.
    const uint64_t en = EnVolumen(F.Asignacion, i * lng, G_.BitClu);
    if (en != UINT64_MAX && !BloquesLeidos_.insert(en).second) {
      ++repetidos;
      continue;
    }
    LeeBytes(F.Asignacion, i * lng, b);
    try {
      if (!AplicaSecuencia(b, "INDX")) throw ESistema(T("secuencia de actualización incorrecta"));
      LeeEntradas(b, 24, R);
    } catch (const ESistema& e) {
      if (danados++ == 0) {
        primero = i;
        motivo = e.what();
      }
    }
  }
  if (repetidos)
    Registra(Formato(T("NTFS: %d bloques de índice del directorio %d ya se han leído en otro "
                       "lugar; se omiten"),
                     int64_t(repetidos), int64_t(N)));
  // One line per directory, however many of its blocks are damaged.
  if (danados)
    Registra(
        Formato(T("NTFS: %d bloques de índice del directorio %d dañados (el %d: %s); se omiten"),
                int64_t(danados), int64_t(N), int64_t(primero), motivo));
}

void TSis_NTFS::LeeArbol() {
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::make_unique<TCallBack>(int64_t(kRaiz)));
  Raiz->Datos<TCallBack>().Archi = Raiz.get();
  TFicha f;
  try {
    f = Ficha(kRaiz);
  } catch (const EModelo& e) {
    throw ESistema(Formato(T("NTFS: el directorio raíz no se puede leer (%s)"), e.what()));
  }
  if (!f.EnUso || !f.EsDir()) throw ESistema(T("NTFS: el registro 5 no es un directorio"));
  Aplica(*Raiz, f);

  // Each directory's index is read once: a reference back to an ancestor (or any
  // directory seen before) shows the entry without following it again.
  Expandido_ = {kRaiz};
  IndiceQueda_ =
      std::min(uint64_t(std::max<int64_t>(SectoresParticion(), 0)) * kSector,
               G_.Clusters > (UINT64_MAX >> G_.BitClu) ? UINT64_MAX : G_.Clusters << G_.BitClu);
  struct TPendiente {
    TArchivo* Dir;
    int Nivel;
  };
  std::vector<TPendiente> pila{{Raiz.get(), 0}};
  std::vector<TEntradaIndice> entradas;
  while (!pila.empty()) {
    const TPendiente p = pila.back();
    pila.pop_back();
    const uint64_t n = uint64_t(p.Dir->Datos<TCallBack>().NMFT);
    entradas.clear();
    try {
      if (p.Dir != Raiz.get()) f = Ficha(n);
      LeeIndice(f, n, entradas);
    } catch (const EModelo& e) {
      Registra(Formato(T("NTFS: el índice del directorio %d no se puede leer (%s)"), int64_t(n),
                       e.what()));
    }
    const size_t antes = p.Dir->Hijos.size();
    for (auto& e : entradas) {
      if (e.Espacio == kEspacioDOS || e.Nombre == ".") continue;
      if (e.Nombre.empty()) {
        Registra(Formato(T("NTFS: entrada sin nombre en el directorio %d; se omite"), int64_t(n)));
        continue;
      }
      const uint64_t h = NumeroRegistro(e.Ref);
      TFicha fh;
      try {
        fh = Ficha(h);
        if (fh.EnUso && fh.Cab.Base != 0) throw ESistema(T("es un registro de extensión"));
        if (fh.EnUso && SecuenciaRef(e.Ref) != 0 && SecuenciaRef(e.Ref) != fh.Cab.Secuencia)
          throw ESistema(T("la entrada del índice es de un uso anterior del registro"));
      } catch (const EModelo& x) {
        Registra(Formato(T("NTFS: se omite \"%s\" (registro MFT %d): %s"), e.Nombre, int64_t(h),
                         x.what()));
        continue;
      }
      if (!fh.EnUso) continue;
      auto cb = std::make_unique<TCallBack>(int64_t(h));
      TCallBack* c = cb.get();
      TArchivo& a =
          fh.EsDir()
              ? static_cast<TArchivo&>(TArchivo::Create<TAr_Dir>(*this, *p.Dir, std::move(cb)))
              : TArchivo::Create<TAr_Fichero>(*this, *p.Dir, std::move(cb));
      c->Archi = &a;
      a.Nombre = e.Nombre;
      Aplica(a, fh);
    }
    if (p.Nivel >= kMaxProfundidad) {
      Registra(Formato(T("NTFS: más de %d niveles de directorios; no se sigue más abajo"),
                       kMaxProfundidad));
      continue;
    }
    for (size_t i = p.Dir->Hijos.size(); i > antes; --i) {
      TArchivo& a = *p.Dir->Hijos[i - 1];
      if (!a.EsDir()) continue;
      const uint64_t m = uint64_t(a.Datos<TCallBack>().NMFT);
      if (!Expandido_.insert(m).second) {
        Registra(Formato(T("NTFS: el directorio \"%s\" (registro %d) ya se ha leído; no se sigue"),
                         a.Ruta(), int64_t(m)));
        continue;
      }
      pila.push_back({&a, p.Nivel + 1});
    }
  }
  Expandido_ = {};
  BloquesLeidos_ = {};
}
