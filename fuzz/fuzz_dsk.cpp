// Arbitrary bytes as a CPC DSK (first byte even) or Extended DSK (odd) image: opened by
// hand and through the whole pipeline; every logical sector read, a few written.
#include <algorithm>
#include <cstring>

#include "fuzz/comun.h"
#include "images/dsk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  std::vector<uint8_t> d(Data + 1, Data + Size);
  if (d.size() < 8) d.resize(8, 0);
  std::memcpy(d.data(), (Data[0] & 1) ? "EXTENDED" : "MV - CPC", 8);
  fuzz::AbreYRecorre(d.data(), d.size(), "f.dsk", "img");
  try {
    TIm_DSK im(std::make_unique<TMemoryStream>(d));
    std::vector<uint8_t> b(512 * 16);
    for (int64_t s = 0; s < im.NSects(); s += 16)
      im.LeeSectores(s, int32_t(std::min<int64_t>(16, im.NSects() - s)), b);
    for (int64_t s : {int64_t(0), im.NSects() / 2, im.NSects() - 1, im.NSects() + 3}) try {
        im.EscribeSectores(s, 2, b);
      } catch (const EModelo&) {
      }
  } catch (const EModelo&) {
  }
  return 0;
}
