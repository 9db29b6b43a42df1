#include "filesystems/ntfs/ntfs_arranque.h"

#include <bit>

#include "core/lector.h"
#include "core/texto.h"

namespace ntfs {

namespace {
constexpr uint32_t kMinBloque = 512;     // MFT records and index blocks from 512 bytes,
constexpr uint32_t kMaxRegistro = 4096;  // records up to 4 KiB (no volume has larger ones),
constexpr uint32_t kMaxBloque = 65536;   // index blocks up to 64 KiB
constexpr int kMaxBitClu = 21;           // clusters of at most 2 MiB
}  // namespace

std::string MotivoNTFS(std::span<const uint8_t> S) {
  if (S.size() < kSector) return "shorter than a sector";
  lec::TLector<ESistema> b(S, "");
  if (b.Le16(510) != 0xAA55) return "no 0xAA55 at 510";
  if (b.U8(0) != 0xE9 && b.U8(0) != 0xEB) return "no jump at 0";
  if (b.Le16(11) != kSector) return "bytes per sector " + std::to_string(b.Le16(11));
  const uint8_t media = b.U8(21);
  if (media != 0xF0 && media < 0xF8) return "media byte " + std::to_string(media);
  // The word at 36 is not looked at: Windows and mkntfs write 0x00800080 there.
  if (b.U8(16) == 0 && b.Le16(14) == 0 && b.Le16(17) == 0 && b.Le16(19) == 0 && b.Le16(22) == 0 &&
      b.Le32(32) == 0)
    return {};
  return "FAT fields of the boot sector are not zero";
}

uint64_t TamanoPorCuenta(int8_t C, uint32_t BytesCluster) {
  if (C < 0) return C >= -31 ? uint64_t(1) << -C : 0;
  return uint64_t(uint8_t(C)) * BytesCluster;
}

TGeometria CalculaGeometria(std::span<const uint8_t> S) {
  lec::TLector<ESistema> b(S, T("Sector de arranque NTFS corto"));
  if (b.Le16(11) != kSector) throw ESistema(T("Sectores distintos de 512B (FS)"));
  TGeometria g;
  // Sectors per cluster: a power of two; from 0x80 up, newer volumes store 2^(256-v).
  const uint8_t spc = b.U8(13);
  const uint32_t sectores = spc <= 0x80 ? spc : (256 - spc) <= 12 ? 1u << (256 - spc) : 0;
  if (sectores == 0 || !std::has_single_bit(sectores) ||
      std::countr_zero(sectores) + kBitSector > kMaxBitClu)
    throw ESistema(Formato(T("NTFS: sectores por cluster no válidos (%d)"), spc));
  g.SecClu = std::countr_zero(sectores);
  g.BitClu = g.SecClu + kBitSector;

  const uint64_t mft = TamanoPorCuenta(int8_t(b.U8(64)), g.BytesCluster());
  const uint64_t idx = TamanoPorCuenta(int8_t(b.U8(68)), g.BytesCluster());
  if (mft < kMinBloque || mft > kMaxRegistro || !std::has_single_bit(mft))
    throw ESistema(Formato(T("NTFS: tamaño de registro MFT no válido (%d)"), int64_t(mft)));
  if (idx < kMinBloque || idx > kMaxBloque || !std::has_single_bit(idx))
    throw ESistema(Formato(T("NTFS: tamaño de bloque de índice no válido (%d)"), int64_t(idx)));
  g.LngMFT = uint32_t(mft);
  g.LngIDX = uint32_t(idx);
  g.BitIDX = std::countr_zero(g.LngIDX);

  g.Clusters = b.Le64(40) >> g.SecClu;  // from the volume's sector count
  g.CluMFT = b.Le64(48);
  g.CluMFTMirr = b.Le64(56);
  if (g.CluMFT >= g.Clusters)
    throw ESistema(Formato(T("NTFS: la MFT (cluster %d) está fuera del volumen"),
                           int64_t(g.CluMFT & INT64_MAX)));
  return g;
}

}  // namespace ntfs
