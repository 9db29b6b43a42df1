// Arbitrary bytes as a dynamic VHD: opened by hand (as when the type is chosen) and
// through the registry; sectors are read across the whole disk in block-sized runs.
#include <algorithm>

#include "core/edicion.h"
#include "editions/ediciones.h"
#include "fuzz/comun.h"
#include "images/vhd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.vhd", "img");
  try {
    TIm_VHD im(std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size)));
    std::vector<uint8_t> b(size_t(64) << 9);
    const int64_t fin = std::max<int64_t>(im.NSects(), int64_t(im.NBloques) << im.B9);
    // A bounded number of reads, spread over the disk and past its end.
    for (int i = 0; i <= 64; ++i) {
      const int64_t s = fin / 64 * i;
      im.LeeSectores(s, 64, b);
    }
    im.LeeSectores(fin + 1, 1, b);
  } catch (const EModelo&) {
  }
  return 0;
}
