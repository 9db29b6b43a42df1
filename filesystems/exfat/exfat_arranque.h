#pragma once
// The exFAT boot region: the boot sector's fields, the checksum sector that seals the
// region's first eleven sectors, and the main and backup copies of the region.
#include <cstdint>
#include <span>

namespace exf {

constexpr int kSectoresRegion = 12;  // boot, 8 extended boot, OEM, reserved, checksum

struct TGeometria {
  uint64_t Sectores = 0;  // VolumeLength
  uint32_t InicioFAT = 0, SectoresFAT = 0, InicioDatos = 0, Clusters = 0, Raiz = 0, Serie = 0;
  uint16_t Revision = 0, Banderas = 0;
  uint8_t BitSector = 9, BitCluster = 0, NumFATs = 1, PorcentajeUso = 0xFF;

  uint32_t BytesSector() const { return uint32_t(1) << BitSector; }
  uint32_t SectoresCluster() const { return uint32_t(1) << BitCluster; }
  uint32_t BytesCluster() const { return uint32_t(1) << (BitSector + BitCluster); }
  bool Valido(uint32_t C) const { return C >= 2 && C - 2 < Clusters; }
  uint32_t Ultimo() const { return Clusters + 1; }
  int64_t ClusterASector(uint32_t C) const {
    return int64_t(InicioDatos) + (int64_t(C - 2) << BitCluster);
  }
  // The FAT in use: the second one when the volume has two and its flags say so.
  int64_t SectorFAT() const {
    return int64_t(InicioFAT) + ((NumFATs == 2 && (Banderas & 1)) ? int64_t(SectoresFAT) : 0);
  }
};

// The cheap test of a sector 0: signature, name, the zero field, sane shifts.
bool PareceExFAT(std::span<const uint8_t> Sector0);
// The fields of a boot sector that PareceExFAT accepts, checked against each other;
// throws ESistema naming the first field that makes no sense.
TGeometria LeeGeometria(std::span<const uint8_t> Sector0);
// The checksum of the region's first eleven sectors (the volume flags and the percent
// in use left out, as they change without the checksum being rewritten).
uint32_t SumaRegion(std::span<const uint8_t> Once, uint32_t BytesSector);
// A whole region of twelve sectors whose checksum sector is full of its checksum.
bool RegionSellada(std::span<const uint8_t> Region, uint32_t BytesSector);
// The checksum sector's content for region bytes R (its twelfth sector is filled in).
void SellaRegion(std::span<uint8_t> Region, uint32_t BytesSector);
// The same rolling sum over a whole table (the up-case table's checksum).
uint32_t SumaTabla(std::span<const uint8_t> B);

}  // namespace exf
