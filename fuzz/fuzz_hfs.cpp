// Arbitrary bytes as an HFS volume of 512-byte sectors, through the whole pipeline in
// the general edition: master directory block, catalog and extents overflow B-trees.
#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.hfs", "img");
  return 0;
}
