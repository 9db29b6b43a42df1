// Arbitrary bytes as an ext2/3/4 volume: through the registry, and built directly as
// the MBR scheme does for type 0x83 (so superblocks the probe refuses are tried too);
// the whole tree, every property list and every file read (up to a bound).
#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "filesystems/ext/ext.h"
#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  UsaEdicion(EdicionImg());
  try {
    auto d = AbreFlujo(
        std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size), "fuzz.img"));
    for (auto& p : d->Particiones) fuzz::RecorreAcotado(p->Root());
    auto s = TSis_Ext::Clase.Create(*d, d->Entero());
    fuzz::RecorreAcotado(s->Root());
  } catch (const EModelo&) {
  }
  return 0;
}
