/*
 * Recognises an exFAT boot sector, turns its fields into a TGeometria and computes the checksums
 * of the boot region and the up-case table. LeeGeometria starts with the cheap test of PareceExFAT
 * and then checks the fields against each other, so its callers get numbers that fit together.
 * Checking and sealing a region both go through SumaRegion, and every sum is built from the same
 * one-byte step. No state is kept between calls.
 */
#include "filesystems/exfat/exfat_arranque.h"

#include <algorithm>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"

namespace exf {

namespace {
// Rotates the sum right by one bit and adds the byte, wrapping at 32 bits: S = 3 and B = 5 give
// 0x80000000 + 1 + 5 = 0x80000006.
constexpr uint32_t Rota(uint32_t S, uint8_t B) {
  return ((S & 1) ? 0x80000000u : 0) + (S >> 1) + B;
}
}  // namespace

bool PareceExFAT(std::span<const uint8_t> S) {
  const lec::TLector<> l(S, "");
  if (S.size() < 512 || !l.Es(3, "EXFAT   ") || l.Le16(510) != 0xAA55) return false;
  if (std::any_of(S.begin() + 11, S.begin() + 64, [](uint8_t b) { return b != 0; })) return false;
  const uint8_t bs = l.U8(108), bc = l.U8(109), nf = l.U8(110);
  // The two shifts may add up to 25 at most, a cluster of 32 MiB; this also keeps the shift in
  // BytesCluster within 32 bits.
  return bs >= 9 && bs <= 12 && bc <= 25 - bs && (nf == 1 || nf == 2);
}

TGeometria LeeGeometria(std::span<const uint8_t> S) {
  if (!PareceExFAT(S)) throw ESistema(T("exFAT: el sector de arranque no es de exFAT"));
  const lec::TLector<> l(S, T("exFAT: sector de arranque dañado"));
  TGeometria g;
  g.Sectores = l.Le64(72);
  g.InicioFAT = l.Le32(80);
  g.SectoresFAT = l.Le32(84);
  g.InicioDatos = l.Le32(88);
  g.Clusters = l.Le32(92);
  g.Raiz = l.Le32(96);
  g.Serie = l.Le32(100);
  g.Revision = l.Le16(104);
  g.Banderas = l.Le16(106);
  g.BitSector = l.U8(108);
  g.BitCluster = l.U8(109);
  g.NumFATs = l.U8(110);
  g.PorcentajeUso = l.U8(112);
  auto falla = [](const char* Campo) {
    throw ESistema(
        Formato(T("exFAT: el campo %s del sector de arranque no es válido"), std::string(Campo)));
  };
  if (g.Revision >> 8 != 1) falla("FileSystemRevision");
  if (g.InicioFAT < 24) falla("FatOffset");
  // The FAT holds an entry for every cluster and the two reserved ones.
  const uint64_t porFAT = ((uint64_t(g.Clusters) + 2) * 4 + g.BytesSector() - 1) >> g.BitSector;
  if (g.SectoresFAT < porFAT) falla("FatLength");
  const uint64_t finFATs = uint64_t(g.InicioFAT) + uint64_t(g.SectoresFAT) * g.NumFATs;
  if (g.InicioDatos < finFATs) falla("ClusterHeapOffset");
  if (g.Clusters == 0 || g.Clusters > 0xFFFFFFF5u) falla("ClusterCount");
  const uint64_t finDatos = uint64_t(g.InicioDatos) + (uint64_t(g.Clusters) << g.BitCluster);
  if (g.Sectores < finDatos) falla("VolumeLength");
  // Valido compares with Clusters, so the count is checked first.
  if (!g.Valido(g.Raiz)) falla("FirstClusterOfRootDirectory");
  return g;
}

uint32_t SumaRegion(std::span<const uint8_t> Once, uint32_t BytesSector) {
  uint32_t s = 0;
  const size_t n = std::min<size_t>(Once.size(), size_t(BytesSector) * 11);
  for (size_t i = 0; i < n; ++i)
    if (i != 106 && i != 107 && i != 112) s = Rota(s, Once[i]);
  return s;
}

bool RegionSellada(std::span<const uint8_t> R, uint32_t BytesSector) {
  // The extended boot sectors' signatures are not asked for: the checksum covers them.
  if (R.size() < size_t(BytesSector) * kSectoresRegion) return false;
  const uint32_t s = SumaRegion(R, BytesSector);
  // The sum fills the whole twelfth sector, 128 copies in one of 512 bytes, and each copy must
  // match.
  for (size_t i = 11 * size_t(BytesSector); i < 12 * size_t(BytesSector); i += 4)
    if (lec::Le32(&R[i]) != s) return false;
  return true;
}

// R must span twelve sectors. Call it after the last change to the first eleven, since the sum is
// taken from them as they stand.
void SellaRegion(std::span<uint8_t> R, uint32_t BytesSector) {
  const uint32_t s = SumaRegion(R, BytesSector);
  for (size_t i = 11 * size_t(BytesSector); i < 12 * size_t(BytesSector); i += 4)
    lec::PonLe32(&R[i], s);
}

uint32_t SumaTabla(std::span<const uint8_t> B) {
  uint32_t s = 0;
  for (uint8_t b : B) s = Rota(s, b);
  return s;
}

}  // namespace exf
