// Arbitrary bytes as a TR-DOS disk: the system sector is made to pass the probe, so the
// catalogue and the files are what gets exercised.
#include <vector>

#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  std::vector<uint8_t> d(Data + 1, Data + Size);
  if (d.size() < 9 * 256) d.resize(9 * 256, 0);
  d[8 * 256] = 0;
  d[8 * 256 + 227] = uint8_t(0x16 + (Data[0] & 3));
  d[8 * 256 + 231] = 0x10;
  fuzz::AbreYRecorre(d.data(), d.size(), "d.trd", "img");
  return 0;
}
