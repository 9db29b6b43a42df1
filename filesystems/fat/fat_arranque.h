#pragma once
// The FAT boot sector: the BIOS parameter block fields that are used, read through the
// checked cursor, and the volume layout derived from them.
#include <cstdint>
#include <span>
#include <string>

namespace fat {

enum class TFat { Fat12, Fat16, Fat32 };

// Field offsets of the boot sector (BPB at 11, the FAT32 extension at 36).
struct TBPB {
  uint16_t BytsPerSec = 0;
  uint8_t SecPerClus = 0;
  uint16_t RsvdSecCnt = 0;
  uint8_t NumFATs = 0;
  uint16_t RootEntCnt = 0;
  uint16_t TotSec16 = 0;
  uint8_t Media = 0;
  uint16_t FATSz16 = 0;
  uint32_t TotSec32 = 0;
  // FAT32 extension
  uint32_t FATSz32 = 0;
  uint32_t RootClus = 0;
  uint16_t FSInfo = 0;
};

// Reads the BPB from the first bytes of sector 0 (at least 62 bytes).
TBPB LeeBPB(std::span<const uint8_t> Sector0);

// The cheap probe, with why it refuses (empty when it accepts): the high byte of
// BytsPerSec is 1, 2, 4, 8 or 16, the media byte is valid, and the cluster size,
// reserved count and FAT count are non-zero.
std::string MotivoBPB(const TBPB& B);

// The layout of a volume, in sectors of 2^BSec bytes.
struct TGeometria {
  int32_t LSec = 0;  // bytes per sector as stored
  int32_t BSec = 0;  // its base-2 logarithm, rounded
  uint32_t SecPerClus = 0;
  uint32_t RsvdSecCnt = 0;
  uint32_t NumFATs = 0;
  uint32_t FATSz = 0;
  uint32_t RootDirSectors = 0;
  uint32_t RootEntCnt = 0;
  int64_t FirstDataSector = 0;
  int64_t TotSec = 0;
  int32_t CountofClusters = 0;
  uint32_t BytesPorCluster = 0;
  uint32_t RootClus = 0;  // FAT32
  uint32_t FSInfo = 0;    // FAT32; 0 when absent
  TFat Tipo = TFat::Fat12;

  int64_t ClusterASector(uint32_t C) const { return int64_t(C - 2) * SecPerClus + FirstDataSector; }
  // The fixed root region of FAT12/16.
  int64_t SectorRaiz() const { return int64_t(RsvdSecCnt) + int64_t(NumFATs) * FATSz; }
  uint32_t UltimoCluster() const { return uint32_t(CountofClusters) + 1; }
};

// round(log2(N)) for N > 0.
int32_t Log2Redondeado(uint32_t N);

// The layout from the BPB; throws ESistema when the volume cannot be used.
TGeometria CalculaGeometria(const TBPB& B);

}  // namespace fat
