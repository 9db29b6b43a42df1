// Arbitrary bytes as a D64 of 35 or 40 tracks, with or without the error map. The first
// 512 bytes after the selector byte are the BAM and the first directory block (18/0 and
// 18/1, the BAM made to pass the probe); the rest fills the disk from track 1.
#include <algorithm>
#include <vector>

#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  static const size_t kTamanos[] = {174848, 175531, 196608, 197376};
  std::vector<uint8_t> d(kTamanos[Data[0] & 3], 0);
  const size_t dir = std::min<size_t>(Size - 1, 512);
  std::copy(Data + 1, Data + 1 + dir, d.begin() + 357 * 256);
  const size_t resto = std::min<size_t>(Size - 1 - dir, d.size());
  std::copy(Data + 1 + dir, Data + 1 + dir + resto, d.begin());
  const uint8_t bam[] = {18, 1, 0x41, 0};
  std::copy(bam, bam + 4, d.begin() + 357 * 256);
  fuzz::AbreYRecorre(d.data(), d.size(), "d.d64", "img");
  return 0;
}
