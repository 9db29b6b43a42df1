// Arbitrary bytes as an Amiga volume: byte 0 picks DOS\0..DOS\5 and whether every
// block's checksum is made right, so that the fuzzer gets past them to the hash
// chains, headers and extension blocks; the boot block and the root's types are set
// to pass the probe.
#include <algorithm>
#include <vector>

#include "fuzz/comun.h"

namespace {
void Pon(std::vector<uint8_t>& D, size_t Pos, uint32_t V) {
  for (int i = 0; i < 4; ++i) D[Pos + size_t(i)] = uint8_t(V >> (24 - 8 * i));
}
uint32_t Long(const std::vector<uint8_t>& D, size_t Pos) {
  return uint32_t(D[Pos]) << 24 | uint32_t(D[Pos + 1]) << 16 | uint32_t(D[Pos + 2]) << 8 |
         D[Pos + 3];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > (1u << 20)) return 0;
  std::vector<uint8_t> d(Data + 1, Data + Size);
  d.resize(std::max<size_t>((d.size() + 511) / 512, 8) * 512, 0);
  const size_t bloques = d.size() / 512, raiz = (bloques + 1) / 2;
  d[0] = 'D', d[1] = 'O', d[2] = 'S', d[3] = uint8_t((Data[0] & 7) % 6);
  Pon(d, raiz * 512, 2);
  Pon(d, raiz * 512 + 508, 1);
  if (Data[0] & 8)
    for (size_t b = 2; b < bloques; ++b) {
      const size_t pos = b == raiz || Long(d, b * 512) != 0 ? 20 : 0;  // bitmap: long 0
      Pon(d, b * 512 + pos, 0);
      uint32_t s = 0;
      for (size_t i = 0; i < 512; i += 4) s += Long(d, b * 512 + i);
      Pon(d, b * 512 + pos, uint32_t(0) - s);
    }
  fuzz::AbreYRecorre(d.data(), d.size(), "d.adf", "img");
  return 0;
}
