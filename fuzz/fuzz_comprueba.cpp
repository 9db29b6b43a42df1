// Arbitrary bytes through the consistency check of every partition, in the general and
// the QL editions (FAT and QubIDE volumes): it reads and reports, never faults.
#include "core/comprobacion.h"
#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (const char* ed : {"img", "img-ql"}) {
    UsaEdicion(*EdicionPorNombre(ed));
    try {
      auto d = AbreFlujo(
          std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size), "fuzz.img"));
      for (auto& p : d->Particiones) {
        THallazgos h;
        p->Comprueba(h);
      }
    } catch (const EModelo&) {
    }
  }
  return 0;
}
