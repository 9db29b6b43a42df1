// Content of non-resident streams: runs to sectors, sparse runs as zeros, compressed
// units through LZNT1.
#include <algorithm>
#include <cstring>

#include "filesystems/ntfs/ntfs_lznt1.h"
#include "filesystems/ntfs/sistema_ntfs.h"

using namespace ntfs;

namespace {
constexpr uint64_t kTransferencia = 4 << 20;  // bytes per read: written straight out
constexpr int kMaxBitUnidad = 21;             // compression units of at most 2 MiB

// Rounding up to a whole sector: 1 gives 512, 512 stays 512 and 513 gives 1024.
uint64_t Redondea512(uint64_t N) { return (N + kSector - 1) & ~uint64_t(kSector - 1); }

// The first run that ends after cluster V.
std::vector<TRun>::const_iterator RunDe(const std::vector<TRun>& R, uint64_t V) {
  // The binary search needs runs in VCN order without overlap. With runs of clusters 0-3 and 4-9,
  // V = 4 skips the first, since 0 + 4 <= 4, and finds the second; V = 10 gives end().
  return std::partition_point(R.begin(), R.end(),
                              [V](const TRun& r) { return r.VCN + r.Largo <= V; });
}

// Bytes past the initialised size read as zeros.
void CeroTrasInicializado(const TFlujo& F, uint64_t Off, std::span<uint8_t> B) {
  if (Off + B.size() <= F.Inicializado) return;
  const size_t desde = Off >= F.Inicializado ? 0 : size_t(F.Inicializado - Off);
  std::memset(B.data() + desde, 0, B.size() - desde);
}
}  // namespace

void TSis_NTFS::LeeBytes(const TFlujo& F, uint64_t Off, std::span<uint8_t> B) {
  if (B.empty()) return;  // an empty span may have no buffer at all
  std::fill(B.begin(), B.end(), 0);
  if (F.Residente) {
    if (Off < F.Valor.size())
      std::memcpy(B.data(), F.Valor.data() + Off, std::min<size_t>(B.size(), F.Valor.size() - Off));
    return;
  }
  if (Off % kSector != 0 || B.size() % kSector != 0)
    throw ESistema(T("lectura NTFS no alineada"));  // a fault of ours, not of the volume
  uint64_t pos = Off;
  size_t hecho = 0;
  for (auto it = RunDe(F.Runs, Off >> G_.BitClu); it != F.Runs.end() && hecho < B.size(); ++it) {
    const uint64_t ini = BytesDe(it->VCN), fin = BytesDe(it->VCN + it->Largo);
    if (pos < ini) {
      const uint64_t salto = std::min<uint64_t>(ini - pos, B.size() - hecho);
      hecho += size_t(salto);
      pos += salto;
      if (hecho == B.size()) break;
    }
    const size_t n = size_t(std::min<uint64_t>(fin - pos, B.size() - hecho));
    if (it->LCN != kSinCluster) {
      int64_t sector = int64_t((uint64_t(it->LCN) << G_.SecClu) + ((pos - ini) >> kBitSector));
      for (size_t k = 0; k < n;) {
        const size_t m = size_t(std::min<uint64_t>(n - k, kTransferencia));
        LeeSectores(sector, int32_t(m >> kBitSector), B.subspan(hecho + k, m));
        sector += int64_t(m >> kBitSector);
        k += m;
      }
    }
    hecho += n;
    pos += n;
  }
}

std::vector<uint8_t> TSis_NTFS::Contenido(const TFlujo& F, uint64_t Max) {
  // The size comes from the volume, so it is checked against Max before any memory is reserved for
  // it.
  if (F.Tamano > Max) throw ESistema(Formato(T("atributo de %d bytes"), int64_t(F.Tamano)));
  // A non-resident read must be whole sectors: 700 bytes of content read 1024 and are then trimmed
  // back to 700. A resident value has no such rule.
  std::vector<uint8_t> r(size_t(F.Residente ? F.Tamano : Redondea512(F.Tamano)));
  LeeBytes(F, 0, r);
  r.resize(size_t(F.Tamano));
  return r;
}

void TSis_NTFS::Vuelca(const TFlujo& F, TStream& St) {
  if (!F.Presente || F.Tamano == 0) return;
  if (F.Flags & kCifrado)
    throw ESistema(T("Fichero cifrado: su contenido no se puede extraer sin la clave de Windows"));
  if (F.Residente) {
    St.Write(std::span(F.Valor).first(size_t(std::min<uint64_t>(F.Tamano, F.Valor.size()))));
    return;
  }
  // Checked before the first write: LeeBytes would quietly give zeros for content past the last
  // run.
  if (F.Tamano > BytesDe(ClustersCubiertos(F.Runs)))
    throw ESistema(T("los datos del fichero pasan de sus clusters"));
  if (F.Flags & kComprimido) return VuelcaComprimido(F, St);
  // The buffer is a multiple of 512, and each pass but the last takes all of it, so off stays
  // aligned as LeeBytes requires. A 700-byte stream reads 1024 bytes and writes 700.
  std::vector<uint8_t> b(size_t(std::min(kTransferencia, Redondea512(F.Tamano))));
  for (uint64_t off = 0; off < F.Tamano;) {
    const size_t n = size_t(std::min<uint64_t>(b.size(), F.Tamano - off));
    auto trozo = std::span(b).first(size_t(Redondea512(n)));
    LeeBytes(F, off, trozo);
    CeroTrasInicializado(F, off, trozo);
    St.Write(trozo.first(n));
    off += n;
  }
}

void TSis_NTFS::VuelcaComprimido(const TFlujo& F, TStream& St) {
  // Both terms are log2 values: 16 clusters of 4 KiB give 4 + 12 = 16, a 64 KiB unit. The test
  // must precede the shift below, as UnidadComp can be as high as 255, and it bounds both buffers.
  if (F.UnidadComp == 0 || F.UnidadComp + G_.BitClu > kMaxBitUnidad)
    throw ESistema(Formato(T("unidad de compresión de 2^%d clusters"), F.UnidadComp));
  const uint64_t clusters = uint64_t(1) << F.UnidadComp;
  const size_t unidad = size_t(clusters << G_.BitClu);
  std::vector<uint8_t> crudo(unidad), salida(unidad);
  for (uint64_t u = 0, off = 0; off < F.Tamano; ++u, off += unidad) {
    // A unit whose clusters all hold data is stored as it is; one with some clusters
    // and sparse ones after them is compressed; one with none is zeros.
    const uint64_t v0 = u * clusters, v1 = v0 + clusters;
    uint64_t reales = 0;
    // Adds up the part of each data run that falls within [v0, v1), since a run may cross unit
    // borders. With 16-cluster units, a run of 20 clusters from VCN 0 gives 16 to the first unit
    // and 4 to the second.
    for (auto it = RunDe(F.Runs, v0); it != F.Runs.end() && it->VCN < v1; ++it)
      if (it->LCN != kSinCluster)
        reales += std::min(v1, it->VCN + it->Largo) - std::max(v0, it->VCN);
    std::span<uint8_t> datos = salida;
    if (reales == clusters) {
      LeeBytes(F, off, salida);
    } else {
      // The buffer still holds the previous unit, and the decompressor leaves untouched what its
      // chunks do not produce.
      std::fill(salida.begin(), salida.end(), 0);
      if (reales > 0) {
        // The whole unit is read, but the decompressor gets just its first reales clusters; the
        // rest are zeros from the sparse runs, not compressed data.
        LeeBytes(F, off, crudo);
        DescomprimeLZNT1(std::span(crudo).first(size_t(reales << G_.BitClu)), salida);
      }
    }
    const size_t n = size_t(std::min<uint64_t>(unidad, F.Tamano - off));
    CeroTrasInicializado(F, off, datos.first(n));
    St.Write(datos.first(n));
  }
}

void TSis_NTFS::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  auto* c = dynamic_cast<TCallBack*>(A.CallBack());
  if (!c) return;
  // The record is read afresh at extraction, so its in-use flag is tested again here.
  const TFicha f = Ficha(uint64_t(c->NMFT));
  if (!f.EnUso) throw ESistema(Formato(T("El registro MFT %d ya no está en uso"), c->NMFT));
  Vuelca(f.Datos, St);
}
