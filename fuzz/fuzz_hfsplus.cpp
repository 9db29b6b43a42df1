// Arbitrary bytes as an HFS Plus volume through the whole pipeline in the general
// edition: volume header (or HFS wrapper), catalog and extents overflow B-trees, forks.
#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.img", "img");
  return 0;
}
