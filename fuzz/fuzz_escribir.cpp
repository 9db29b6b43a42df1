// Arbitrary bytes opened writable in memory; then every partition gets the writing
// operations a user would try: insert a file, make a directory, rename and delete the
// first entries. Refusals are model exceptions; anything else is a fault.
#include "core/edicion.h"
#include "core/opciones.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "fuzz/comun.h"

namespace {

template <class F>
void Intenta(F&& f) {
  try {
    f();
  } catch (const EModelo&) {
  }
}

void Escribe(TDisco& D, const TOpciones& Op) {
  for (auto& p : D.Particiones) {
    TArchivo& raiz = p->Root();
    Intenta([&] {
      TMemoryStream datos(std::vector<uint8_t>(3000, 0x5A));
      raiz.EscribeEn(datos, p->NombreDeWin("nuevo.txt"), Op);
    });
    Intenta([&] { raiz.CreaDir(p->NombreDeWin("dir")); });
    if (!raiz.Hijos.empty()) {
      Intenta([&] {
        TArchivo& a = *raiz.Hijos.front();
        a.SetNombreWin("renamed.bin");
        a.Actualiza();
      });
      Intenta([&] { raiz.Hijos.back()->Borra(); });
      if (!raiz.Hijos.empty()) Intenta([&] { raiz.Hijos.front()->Borra(); });
    }
  }
  fuzz::Recorre(D, Op);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (const char* ed : {"img", "img-ql"}) {
    UsaEdicion(*EdicionPorNombre(ed));
    std::unique_ptr<TDisco> d;
    try {
      d = AbreFlujo(
          std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size), "f.img"), true);
    } catch (const EModelo&) {
      continue;
    }
    Escribe(*d, {.TipoCab = Size % 2 ? TTipoCab::QL : TTipoCab::Ninguna});
  }
  return 0;
}
