// Arbitrary bytes as one QubIDE volume (its header is also the partition table), read
// with and without headers and then written to: an insertion, a new directory, a
// rename, moves and the deletion of the first entry, all in memory. The general
// edition reads it exchanged.
#include <cstring>
#include <vector>

#include "core/edicion.h"
#include "core/opciones.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "fuzz/comun.h"

namespace {
void Escribe(std::vector<uint8_t> D, const TEdicion& E) {
  UsaEdicion(E);
  std::unique_ptr<TDisco> d;
  try {
    d = AbreFlujo(std::make_unique<TMemoryStream>(std::move(D), "ql.img"), true);
  } catch (const EModelo&) {
    return;
  }
  for (auto& p : d->Particiones) {
    TArchivo& r = p->Root();
    for (TTipoCab tipo : {TTipoCab::Ninguna, TTipoCab::QL}) {
      TMemoryStream f(std::vector<uint8_t>(700, 'x'));
      try {
        r.EscribeEn(f, "fuzz_file", {.TipoCab = tipo});
      } catch (const EModelo&) {
      }
    }
    try {
      r.CreaDir("fuzz_dir");
    } catch (const EModelo&) {
    }
    // A rename, a move between the root and a directory, then a deletion.
    auto prueba = [](auto&& F) {
      try {
        F();
      } catch (const EModelo&) {
      }
    };
    if (!r.Hijos.empty()) {
      prueba([&] {
        TArchivo& a = *r.Hijos.back();
        a.Nombre = "fuzz_renamed";
        a.Actualiza();
      });
      TArchivo* dir = nullptr;
      for (auto& h : r.Hijos)
        if (h->EsDir()) dir = h.get();
      if (dir) {
        prueba([&] { r.Hijos.front()->Mueve(*dir); });
        if (!dir->Hijos.empty()) prueba([&] { dir->Hijos.front()->Mueve(r); });
      }
    }
    if (!r.Hijos.empty()) prueba([&] { r.Hijos.front()->Borra(); });
    fuzz::Recorre(*d);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> d(Data, Data + Size);
  if (d.size() < 512) d.resize(512, 0);
  std::memcpy(d.data(), "QLW1", 4);
  if (d[48] == 0 && d[49] == 0) d[49] = 1;  // entry 0 used: the volume at sector 0
  d[50] = d[51] = 0;
  for (bool cab : {false, true}) {
    fuzz::AbreYRecorre(d.data(), d.size(), "ql.img", "img-ql-en", {.ExtraerCab = cab});
  }
  Escribe(d, EdicionImgQLEn());
  // Exchanged, for the Spanish QL edition and the general edition.
  for (size_t i = 0; i + 1 < d.size(); i += 2) std::swap(d[i], d[i + 1]);
  d[38] = 0;
  Escribe(d, EdicionImgQL());
  Escribe(d, EdicionImg());
  return 0;
}
