// Arbitrary bytes as a semi-raw image with a header: chosen by hand and through the
// registry (with whatever scheme and file systems the sectors then hold).
#include "core/edicion.h"
#include "editions/ediciones.h"
#include "fuzz/comun.h"
#include "images/semiraw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.hdi", "img");
  try {
    TIm_RawCab im(std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size)));
    std::vector<uint8_t> b(size_t(16) << im.LSector());
    im.LeeSectores(0, 16, b);
    im.LeeSectores(im.NSects() > 16 ? im.NSects() - 16 : 0, 16, b);
    im.EscribeSectores(0, 1, b);
  } catch (const EModelo&) {
  }
  return 0;
}
