#include "filesystems/exfat/sistema_exfat.h"

#include <algorithm>
#include <cstdio>

#include "core/codigos.h"
#include "core/lector.h"
#include "core/transferencia.h"
#include "filesystems/exfat/exfat_cache.h"
#include "filesystems/ntfs/sistema_ntfs.h"

using namespace exf;

const CSistema TSis_ExFAT::Clase = ClaseSistema<TSis_ExFAT>("TSis_ExFAT");

namespace {
constexpr size_t kTransferencia = 4 << 20;  // bytes per read of content
}  // namespace

std::string TSis_ExFAT::Motivo(TDisco&, const TVolumen& V) {
  if (V.LSector() > 12) return "sectors of " + std::to_string(V.LongSector()) + " bytes";
  const TVolumen v = V.LSector() == 9 ? V : V.EnSectoresDe(9);
  std::vector<uint8_t> b(512);
  if (!v.LeeSiExiste(0, 1, b)) return "no sector 0";
  if (PareceExFAT(b)) return {};
  if (std::memcmp(b.data() + 3, "EXFAT   ", 8) != 0) return "no \"EXFAT   \" at 3";
  if (lec::Le16(&b[510]) != 0xAA55) return "no 0xAA55 at 510";
  for (int i = 11; i < 64; ++i)
    if (b[size_t(i)] != 0) return "byte " + std::to_string(i) + " is not 0";
  if (b[108] < 9 || b[108] > 12) return "bytes per sector shift " + std::to_string(b[108]);
  if (b[109] > 25 - b[108]) return "sectors per cluster shift " + std::to_string(b[109]);
  if (b[110] != 1 && b[110] != 2) return std::to_string(b[110]) + " FATs";
  return "not an exFAT boot sector";
}

const CSistema& TSis_ExFAT::ClaseTipo07(TDisco& Dsk, const TVolumen& V) {
  return Detecta(Dsk, V) ? Clase : TSis_NTFS::Clase;
}

TSis_ExFAT::TSis_ExFAT(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  if (Vol.LSector() > 12) throw ESistema(T("Sectores de tamaño no estandar (HARD)"));
  if (Vol.LSector() != 9) Vol = Vol.EnSectoresDe(9);
  std::vector<uint8_t> b(512);
  LeeSectores(0, 1, b);
  if (!PareceExFAT(b)) throw ESistema(T("exFAT: el sector de arranque no es de exFAT"));
  if (b[108] != 9) Vol = Vol.EnSectoresDe(b[108]);
  LeeRegion();
  Fat_ = std::make_unique<TFatExFAT>(G_, [this](uint32_t S, uint32_t N, std::span<uint8_t> B) {
    LeeSectores(G_.SectorFAT() + S, int32_t(N), B);
  });
  // A volume larger than its partition: what lies inside stays readable, nothing is
  // written (the clusters past the end belong to whatever follows).
  if (!Vol.Entero() && G_.Sectores > uint64_t(Vol.Sectores()))
    SoloLecturaPor(Formato(T("El volumen exFAT ocupa %n sectores y su partición %n"),
                           int64_t(std::min<uint64_t>(G_.Sectores, INT64_MAX)), Vol.Sectores()));
  const uint64_t finDatos = uint64_t(G_.InicioDatos) + (uint64_t(G_.Clusters) << G_.BitCluster);
  if (int64_t(finDatos) > Vol.SectoresEnMedio())
    SoloLecturaPor(T("El volumen no cabe en el medio"));
  LeeArbol();
  CompruebaAlAbrir();
}

TSis_ExFAT::~TSis_ExFAT() = default;

void TSis_ExFAT::SoloLecturaPor(const std::string& Motivo) {
  if (!SoloLectura_.empty()) return;
  SoloLectura_ = Formato(T("%s: se abre solo para lectura"), Motivo);
  Registra(SoloLectura_);
}

void TSis_ExFAT::LeeRegion() {
  // The main region, and the backup when the main one is not sealed by its checksum.
  const uint32_t bs = Vol.LongSector();
  std::vector<uint8_t> r(size_t(bs) * kSectoresRegion * 2);
  const bool ambas = Vol.LeeSiExiste(0, 2 * kSectoresRegion, r);
  if (!ambas) LeeSectores(0, kSectoresRegion, std::span(r).first(size_t(bs) * kSectoresRegion));
  const auto principal = std::span<const uint8_t>(r).first(size_t(bs) * kSectoresRegion);
  const auto copia = std::span<const uint8_t>(r).subspan(size_t(bs) * kSectoresRegion);
  if (RegionSellada(principal, bs)) {
    G_ = LeeGeometria(principal);
    if (!ambas || !RegionSellada(copia, bs))
      Registra(T("exFAT: la copia de la región de arranque está dañada"));
    return;
  }
  if (ambas && PareceExFAT(copia) && RegionSellada(copia, bs) && copia[108] == principal[108]) {
    G_ = LeeGeometria(copia);
    SoloLecturaPor(T("exFAT: la región de arranque no cuadra con su suma; se usa su copia"));
    return;
  }
  throw ESistema(T("exFAT: la suma de la región de arranque no cuadra"));
}

TSis_ExFAT::TTramos TSis_ExFAT::Tramos(uint32_t Cluster, bool Contiguo, uint64_t Clusters) {
  if (Clusters == 0) return {};
  if (Clusters > G_.Clusters) throw ESistema(T("exFAT: más clusters que el volumen"));
  if (Contiguo) {
    if (!G_.Valido(Cluster) || Cluster - 2 + Clusters > G_.Clusters)
      throw ESistema(T("exFAT: los clusters salen del volumen"));
    return {{Cluster, uint32_t(Clusters)}};
  }
  const TLClusters l = Fat_->Cadena(Cluster, size_t(Clusters));
  if (l.size() < Clusters) throw ESistema(T("exFAT: la cadena de clusters acaba antes de tiempo"));
  return Agrupa(l);
}

TSis_ExFAT::TTramos TSis_ExFAT::Agrupa(const TLClusters& L) {
  TTramos r;
  for (uint32_t c : L) {
    if (!r.empty() && r.back().Primero + r.back().N == c)
      ++r.back().N;
    else
      r.push_back({c, 1});
  }
  return r;
}

void TSis_ExFAT::LeeTramos(const TTramos& L, std::vector<uint8_t>& B) {
  uint64_t total = 0;
  for (const TTramo& t : L) total += uint64_t(t.N) * G_.BytesCluster();
  B.resize(size_t(total));
  size_t p = 0;
  const uint32_t porVez =
      std::max<uint32_t>(1, uint32_t(kTransferencia >> (G_.BitSector + G_.BitCluster)));
  for (const TTramo& t : L)
    for (uint32_t k = 0; k < t.N;) {
      const uint32_t n = std::min(porVez, t.N - k);
      const size_t bytes = size_t(n) * G_.BytesCluster();
      LeeSectores(G_.ClusterASector(t.Primero + k), int32_t(n << G_.BitCluster),
                  std::span(B).subspan(p, bytes));
      p += bytes;
      k += n;
    }
}

void TSis_ExFAT::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  auto* c = dynamic_cast<TCallBack*>(A.CallBack());
  if (!c || A.EsDir()) {
    St.Write(Contenido(A));
    return;
  }
  const uint64_t bpc = G_.BytesCluster();
  TTramos l;
  try {
    l = Tramos(c->Cluster, c->Contiguo, (c->Largo + bpc - 1) / bpc);
  } catch (const ESistema& e) {
    throw ESistema(Formato(T("\"%s\": %s"), A.Ruta(), std::string(e.what())));
  }
  // The bytes up to the valid length come from the clusters, the rest are zeros.
  uint64_t quedan = c->Validos;
  const uint32_t porVez = std::max<uint32_t>(1, uint32_t(kTransferencia / bpc));
  std::vector<uint8_t> b;
  for (const TTramo& t : l)
    for (uint32_t k = 0; k < t.N && quedan > 0;) {
      const uint32_t n = std::min(porVez, t.N - k);
      LeeTramos({{t.Primero + k, n}}, b);
      const size_t m = size_t(std::min<uint64_t>(quedan, b.size()));
      St.Write(std::span<const uint8_t>(b.data(), m));
      quedan -= m;
      k += n;
    }
  std::vector<uint8_t> ceros(std::min<uint64_t>(c->Largo - c->Validos, kTransferencia), 0);
  for (uint64_t z = c->Largo - c->Validos; z > 0;) {
    const size_t m = size_t(std::min<uint64_t>(z, ceros.size()));
    St.Write(std::span<const uint8_t>(ceros.data(), m));
    z -= m;
  }
}

void TSis_ExFAT::LeerProps(TLineas& S) {
  S.push_back("Sistema=exFAT");
  if (!Etiqueta_.empty()) S.push_back(Formato(T("Etiqueta=%s"), Etiqueta_));
  char b[16];
  std::snprintf(b, sizeof b, "%04X-%04X", G_.Serie >> 16, G_.Serie & 0xFFFF);
  S.push_back(Formato(T("Número de serie=%s"), std::string(b)));
  if (!Guid_.empty()) S.push_back(Formato(T("GUID=%s"), Guid_));
  S.push_back(Formato(T("Bytes por sector=%n"), int64_t(G_.BytesSector())));
  S.push_back(Formato(T("Bytes por cluster=%n"), int64_t(G_.BytesCluster())));
  uint64_t total, libre;
  if (Espacio(total, libre)) S.push_back(Formato(T("Espacio libre=%n bytes"), libre));
  if (G_.Banderas & 2) S.push_back(T("Estado=sucio (no se desmontó bien)"));
  if (DanadosEnArbol_) S.push_back(Formato(T("Conjuntos dañados=%d"), DanadosEnArbol_));
  if (!SoloLectura_.empty()) S.push_back(Formato(T("Solo lectura=%s"), SoloLectura_));
}

void TSis_ExFAT::LeerPropsArchivo(TLineas& S, TArchivo& A) {
  auto* c = dynamic_cast<TCallBack*>(A.CallBack());
  if (!c) return;
  S.push_back(Formato(T("Primer cluster=%d"), int64_t(c->Cluster)));
  if (c->Contiguo) S.push_back(T("Contiguo=sí"));
  if (!A.EsDir() && c->Validos < c->Largo)
    S.push_back(Formato(T("Bytes válidos=%n"), int64_t(c->Validos)));
}

std::string TSis_ExFAT::NombreAWin(const TArchivo& A) { return ComponenteSeguro(A.Nombre); }

bool TSis_ExFAT::Espacio(uint64_t& Total, uint64_t& Libre) {
  Total = uint64_t(G_.Clusters) * G_.BytesCluster();
  if (!Mapa_) return false;
  Libre = uint64_t(Mapa_->Libres()) * G_.BytesCluster();
  return true;
}

std::string TSis_ExFAT::Pliega(const std::string& Nombre) const {
  return cod::De16A8(Pliega16(Nombre));
}

std::u16string TSis_ExFAT::Pliega16(const std::string& Nombre) const {
  std::u16string u;
  cod::De8A16(Nombre, u);
  return Mayus_.Sube(u);
}

TArchivo* TSis_ExFAT::BuscaHijo(TArchivo& Dir, const std::string& Nombre) {
  const std::u16string n = Pliega16(Nombre);
  for (auto& h : Dir.Hijos)
    if (h->Nombre == Nombre) return h.get();
  for (auto& h : Dir.Hijos)
    if (Pliega16(h->Nombre) == n) return h.get();
  return nullptr;
}
