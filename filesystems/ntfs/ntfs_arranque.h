#pragma once
// The NTFS boot sector: the probe and the volume layout it gives (cluster, MFT record
// and index block sizes, where the MFT starts, how many clusters the volume has).
#include <cstdint>
#include <span>
#include <string>

namespace ntfs {

constexpr uint32_t kSector = 512;  // the only sector size read
constexpr int kBitSector = 9;

// The cheap probe over sector 0 (512 bytes): jump, signature, 512-byte sectors, media
// byte, and the FAT fields that NTFS leaves zero.
// Why sector 0 is not an NTFS boot sector; empty when it is.
std::string MotivoNTFS(std::span<const uint8_t> Sector0);

struct TGeometria {
  int SecClu = 0;           // log2 of the sectors per cluster
  int BitClu = 0;           // log2 of the bytes per cluster
  uint64_t CluMFT = 0;      // first cluster of the MFT
  uint64_t CluMFTMirr = 0;  // first cluster of its copy of the first records
  uint32_t LngMFT = 0;      // bytes per MFT record
  uint32_t LngIDX = 0;      // bytes per index block
  int BitIDX = 0;           // log2 of LngIDX
  uint64_t Clusters = 0;    // clusters of the volume

  uint32_t BytesCluster() const { return uint32_t(1) << BitClu; }
};

// The layout from sector 0. Throws ESistema with "Sectores distintos de 512B (FS)" or a
// message naming the field that is out of range.
TGeometria CalculaGeometria(std::span<const uint8_t> Sector0);

// The size a signed count of the boot sector gives: negative c is 2^-c bytes, positive
// c is c clusters. 0 when out of range.
uint64_t TamanoPorCuenta(int8_t C, uint32_t BytesCluster);

}  // namespace ntfs
