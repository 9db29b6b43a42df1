/*
 * Turns the raw fields of a FAT boot sector into the volume's layout. LeeBPB only copies fields,
 * MotivoBPB gives a cheap refusal with its reason, and CalculaGeometria derives the sizes step by
 * step, throwing ESistema where a value would leave the next one without meaning. The FAT type
 * comes from the cluster count alone, not from a text or a field in the sector.
 */
#include "filesystems/fat/fat_arranque.h"

#include <cmath>
#include <cstdio>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"

namespace fat {

TBPB LeeBPB(std::span<const uint8_t> Sector0) {
  lec::TLector<ESistema> l(Sector0, "Sector de arranque FAT demasiado corto");
  TBPB b;
  b.BytsPerSec = l.Le16(11);
  b.SecPerClus = l.U8(13);
  b.RsvdSecCnt = l.Le16(14);
  b.NumFATs = l.U8(16);
  b.RootEntCnt = l.Le16(17);
  b.TotSec16 = l.Le16(19);
  b.Media = l.U8(21);
  b.FATSz16 = l.Le16(22);
  b.TotSec32 = l.Le32(32);
  b.FATSz32 = l.Le32(36);
  b.RootClus = l.Le32(44);
  b.FSInfo = l.Le16(48);
  return b;
}

std::string MotivoBPB(const TBPB& B) {
  // 512 is 0x0200 and gives 2, 4096 gives 16; 128 gives 0 and is refused.
  const unsigned alto = B.BytsPerSec >> 8;
  if (alto != 1 && alto != 2 && alto != 4 && alto != 8 && alto != 16)
    return "bytes per sector " + std::to_string(B.BytsPerSec);
  if (B.Media != 0xF0 && B.Media < 0xF8) {
    char h[8];
    std::snprintf(h, sizeof h, "0x%02X", B.Media);
    return std::string("media byte ") + h;
  }
  if (B.SecPerClus == 0) return "sectors per cluster 0";
  if (B.RsvdSecCnt == 0) return "reserved sectors 0";
  if (B.NumFATs == 0) return "no FAT copies";
  return {};
}

int32_t Log2Redondeado(uint32_t N) { return int32_t(std::lround(std::log2(double(N)))); }

TGeometria CalculaGeometria(const TBPB& B) {
  TGeometria g;
  g.LSec = B.BytsPerSec;
  if (g.LSec == 0) throw ESistema(T("Sectores de tamaño no estandar (FS)"));
  g.BSec = Log2Redondeado(uint32_t(g.LSec));
  if (g.BSec < 8 || g.BSec > 12) throw ESistema(T("Sectores de tamaño no estandar (FS)"));
  // A volume that the probe would refuse can still come from a scheme that creates
  // the file system directly: these would divide by zero or read nothing.
  if (B.SecPerClus == 0 || B.RsvdSecCnt == 0 || B.NumFATs == 0)
    throw ESistema(T("Sector de arranque FAT no válido"));
  g.SecPerClus = B.SecPerClus;
  g.RsvdSecCnt = B.RsvdSecCnt;
  g.NumFATs = B.NumFATs;
  g.RootEntCnt = B.RootEntCnt;
  // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512. Without a fixed
  // root (0 entries) it is 0.
  g.RootDirSectors = uint32_t((uint64_t(B.RootEntCnt) * 32 + uint64_t(g.LSec) - 1) >> g.BSec);
  g.FATSz = B.FATSz16 != 0 ? B.FATSz16 : B.FATSz32;
  if (g.FATSz == 0) throw ESistema(T("Sector de arranque FAT no válido"));
  const int64_t meta = int64_t(g.RsvdSecCnt) + int64_t(g.NumFATs) * g.FATSz + g.RootDirSectors;
  g.FirstDataSector = meta;
  g.TotSec = B.TotSec16 != 0 ? B.TotSec16 : B.TotSec32;
  const int64_t n = (g.TotSec - meta) / int64_t(g.SecPerClus);
  // Also catches metadata larger than the volume, where the division gives zero or a negative
  // count.
  if (n < 1) throw ESistema(T("Sector de arranque FAT no válido"));
  // The largest count a 28-bit FAT entry can name.
  g.CountofClusters = int32_t(std::min<int64_t>(n, 0x0FFFFFF5));
  g.BytesPorCluster = g.SecPerClus << g.BSec;
  // 4084 clusters is still FAT12, 4085 is FAT16 and 65525 is FAT32.
  g.Tipo = g.CountofClusters < 4085    ? TFat::Fat12
           : g.CountofClusters < 65525 ? TFat::Fat16
                                       : TFat::Fat32;
  // On FAT12/16 these offsets hold other data, so both fields stay 0.
  if (g.Tipo == TFat::Fat32) {
    g.RootClus = B.RootClus;
    g.FSInfo = B.FSInfo;
  }
  return g;
}

}  // namespace fat
