// Arbitrary bytes as the descriptor set and everything after it of an ISO 9660 volume
// (the input starts at block 16), through the whole pipeline in the general edition.
#include <vector>

#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  constexpr size_t kInicio = 16 * 2048;
  std::vector<uint8_t> d(kInicio, 0);
  d.insert(d.end(), Data, Data + Size);
  // Large enough for the raw image to look for a descriptor at all.
  if (d.size() < 34 * 2048) d.resize(34 * 2048, 0);
  fuzz::AbreYRecorre(d.data(), d.size(), "fuzz.iso", "img");
  return 0;
}
