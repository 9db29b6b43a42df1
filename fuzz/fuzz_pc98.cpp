// Arbitrary bytes as a PC-98 disk: the first two bytes choose the sector size and the
// geometry the table's cylinder-head-sector starts are counted in.
#include "core/edicion.h"
#include "core/imagen_raw.h"
#include "editions/ediciones.h"
#include "fuzz/comun.h"
#include "schemes/pc98.h"
#include "tests/support/imagen_prueba.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.hdi", "img");
  if (Size < 2) return 0;
  UsaEdicion(EdicionImg());
  try {
    auto im = std::make_unique<TIm_Prueba>(
        std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data + 2, Data + Size), "fuzz.img"));
    im->PonLSector(7 + Data[0] % 7);  // 128 bytes to 8 KiB (the scheme refuses above 4 KiB)
    im->PonNCaras(Data[1] & 0x0F);
    im->PonNSectores(Data[1] * 257);
    if (TPart_Pc98::Detecta(*im)) {
      TPart_Pc98 d(std::move(im));
      fuzz::Recorre(d);
      (void)d.Hard->NombresShiftJIS();
    }
  } catch (const EModelo&) {
  }
  return 0;
}
