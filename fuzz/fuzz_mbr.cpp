// Arbitrary bytes as a disk with an MBR or GPT: through the registry, and chosen by
// hand on 512- and 2048-byte sectors (the scheme switches to 512).
#include "core/edicion.h"
#include "core/imagen_raw.h"
#include "editions/ediciones.h"
#include "fuzz/comun.h"
#include "schemes/mbr.h"
#include "tests/support/imagen_prueba.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.img", "img");
  for (int32_t l : {9, 11}) {
    try {
      auto im = std::make_unique<TIm_Prueba>(
          std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size), "fuzz.img"));
      im->PonLSector(l);
      TPart_MBR d(std::move(im));
      fuzz::Recorre(d);
    } catch (const EModelo&) {
    }
  }
  return 0;
}
