// Arbitrary bytes as a disk with an Apple partition map: through the registry on
// 512-byte sectors, and chosen by hand over 2048-byte sectors (block translation).
#include "core/imagen_raw.h"
#include "fuzz/comun.h"
#include "schemes/apm.h"
#include "tests/support/imagen_prueba.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.img", "img");
  try {
    auto im = std::make_unique<TIm_Prueba>(
        std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size), "fuzz.img"));
    im->PonLSector(11);
    im->PonNSects(int64_t(Size >> 11));
    TPart_APM d(std::move(im));
    fuzz::Recorre(d);
  } catch (const EModelo&) {
  }
  return 0;
}
