#pragma once
// Run lists: where the clusters of a non-resident attribute lie on the volume.
#include <cstdint>
#include <span>
#include <vector>

namespace ntfs {

constexpr int64_t kSinCluster = -1;  // a sparse run: reads as zeros

struct TRun {
  uint64_t VCN = 0;  // first cluster of the run within the attribute
  int64_t LCN = kSinCluster;
  uint64_t Largo = 0;  // clusters
};

// Decodes a run list whose first run starts at VCNInicial. Every run must lie inside
// the volume's Clusters; a run list past the volume, a run of length 0 or a field
// wider than 8 bytes throws ESistema.
std::vector<TRun> LeeRuns(std::span<const uint8_t> Lista, uint64_t VCNInicial, uint64_t Clusters);

// Joins the extents of one attribute (each a run list with its own start) in VCN
// order; a gap between extents reads as zeros, an overlap throws ESistema.
std::vector<TRun> UneExtensiones(std::vector<std::vector<TRun>> Extensiones);

// The clusters covered by Runs (sparse ones included) and those that hold data.
uint64_t ClustersCubiertos(const std::vector<TRun>& Runs);
uint64_t ClustersConDatos(const std::vector<TRun>& Runs);

}  // namespace ntfs
