// Arbitrary bytes as a QCOW2, VMDK, VDI or VHDX disk: through the whole pipeline, then
// opened by hand as each class (the bytes need not carry its signature for the tables
// to be read) with a bounded number of reads spread over the disk and past its end.
#include <algorithm>

#include "fuzz/comun.h"
#include "images/qcow2.h"
#include "images/vdi.h"
#include "images/vhdx.h"
#include "images/vmdk.h"

namespace {

template <class T>
void Lee(const uint8_t* Data, size_t Size) {
  try {
    T im(std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size), "f.img"));
    std::vector<uint8_t> b(size_t(64) << im.LSector());
    const int64_t fin = im.NSects();
    for (int i = 0; i <= 64; ++i) {
      const int64_t s = std::max<int64_t>(0, std::min<int64_t>(fin / 64 * i, fin - 64));
      if (fin > 0) im.LeeSectores(s, int32_t(std::min<int64_t>(64, fin)), b);
    }
    im.LeeSectores(fin, 1, b);
  } catch (const EModelo&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.img", "img");
  Lee<TIm_QCOW2>(Data, Size);
  Lee<TIm_VMDK>(Data, Size);
  Lee<TIm_VDI>(Data, Size);
  Lee<TIm_VHDX>(Data, Size);
  return 0;
}
