/*
 * Decodes stored run lists into runs of clusters and joins the lists of one attribute into a
 * single map. LeeRuns handles one extent, turning relative cluster offsets into absolute ones;
 * UneExtensiones sorts the extents and fills the gaps. The joined list runs from VCN 0 without
 * holes or overlaps, which lookups by binary search rely on.
 */
#include "filesystems/ntfs/ntfs_runs.h"

#include <algorithm>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"

namespace ntfs {

namespace {
// A little-endian two's-complement number of 1 to 8 bytes.
int64_t Numero(std::span<const uint8_t> P) {
  uint64_t v = 0;
  for (size_t i = 0; i < P.size(); ++i) v |= uint64_t(P[i]) << (8 * i);
  // Extends the sign: the single byte F0 becomes -16. Eight bytes need no extension, and shifting
  // by 64 would be undefined.
  if (P.size() < 8 && (P.back() & 0x80)) v |= ~uint64_t(0) << (8 * P.size());
  return int64_t(v);
}
}  // namespace

std::vector<TRun> LeeRuns(std::span<const uint8_t> L, uint64_t VCNInicial, uint64_t Clusters) {
  std::vector<TRun> r;
  uint64_t vcn = VCNInicial;
  int64_t lcn = 0;
  lec::TLector<ESistema> b(L, T("lista de runs sin final"));
  size_t p = 0;
  while (p < L.size() && b.U8(p) != 0) {
    // The low half is the size of the length field and the high half that of the offset: 0x21
    // means 1 length byte and 2 offset bytes, 4 bytes in all with this one.
    const int nl = b.U8(p) & 0x0F, no = b.U8(p) >> 4;
    if (nl == 0 || nl > 8 || no > 8)
      throw ESistema(Formato(T("run mal formado en el byte %d de su lista"), p));
    const int64_t largo = Numero(b.Trozo(p + 1, size_t(nl)));
    // The length is read as signed, so a single byte 80 is -128 and is refused.
    if (largo <= 0) throw ESistema(Formato(T("run de longitud %d"), largo));
    TRun run{vcn, kSinCluster, uint64_t(largo)};
    if (no > 0) {
      // The offset is relative to the previous run with data; sparse runs leave lcn alone. Offsets
      // 100 and then -20 give clusters 100 and 80. Testing lcn against Clusters first keeps the
      // subtraction from wrapping.
      if (__builtin_add_overflow(lcn, Numero(b.Trozo(p + 1 + size_t(nl), size_t(no))), &lcn) ||
          lcn < 0 || uint64_t(lcn) > Clusters || run.Largo > Clusters - uint64_t(lcn))
        throw ESistema(
            Formato(T("run fuera del volumen (cluster %d, %d clusters)"), lcn, int64_t(run.Largo)));
      run.LCN = lcn;
    }
    if (__builtin_add_overflow(vcn, run.Largo, &vcn))
      throw ESistema(T("runs más allá del último VCN"));
    // Neighbouring runs of the same kind are one: sparse files store long zero stretches
    // in many pieces.
    if (!r.empty() && r.back().LCN == kSinCluster && run.LCN == kSinCluster)
      r.back().Largo += run.Largo;
    else
      r.push_back(run);
    p += size_t(1 + nl + no);
  }
  return r;
}

std::vector<TRun> UneExtensiones(std::vector<std::vector<TRun>> E) {
  // Empty extents go first, as the sort and the loop both use front().
  std::erase_if(E, [](const std::vector<TRun>& v) { return v.empty(); });
  std::sort(E.begin(), E.end(), [](auto& a, auto& b) { return a.front().VCN < b.front().VCN; });
  std::vector<TRun> r;
  uint64_t fin = 0;
  for (auto& e : E) {
    if (e.front().VCN < fin)
      throw ESistema(Formato(T("extensiones solapadas en el VCN %d"), int64_t(e.front().VCN)));
    // Extents covering VCN 0-9 and 16-19 get a sparse run of 6 clusters at VCN 10. A gap before
    // the first extent is filled too, as fin starts at 0.
    if (e.front().VCN > fin) r.push_back({fin, kSinCluster, e.front().VCN - fin});
    r.insert(r.end(), e.begin(), e.end());
    fin = e.back().VCN + e.back().Largo;
  }
  return r;
}

uint64_t ClustersCubiertos(const std::vector<TRun>& R) {
  // The end of the last run is enough because a joined list starts at VCN 0 and has no holes.
  return R.empty() ? 0 : R.back().VCN + R.back().Largo;
}

uint64_t ClustersConDatos(const std::vector<TRun>& R) {
  // Sparse runs cost no space on the volume, so their stated length can be huge; this sum lets
  // callers bound a size by clusters really held.
  uint64_t n = 0;
  for (auto& r : R)
    if (r.LCN != kSinCluster) n += r.Largo;
  return n;
}

}  // namespace ntfs
