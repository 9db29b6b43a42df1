// Arbitrary bytes as an exFAT volume: the whole tree and every file read, then writes
// on a writable copy (insert, new directory, rename, move, delete) that must stay in
// bounds: the image never grows.
#include "core/edicion.h"
#include "core/lector.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "filesystems/exfat/sistema_exfat.h"
#include "fuzz/comun.h"

namespace {
template <class F>
void Prueba(F&& Accion) {
  try {
    Accion();
  } catch (const EModelo&) {
  }
}

void Escribe(TSis_ExFAT& S, size_t Semilla) {
  TArchivo& r = S.Root();
  Prueba([&] {
    TMemoryStream st(std::vector<uint8_t>(Semilla % 9000, 0x41));
    r.EscribeEn(st, "A fuzz file with a long name.txt");
  });
  Prueba([&] { r.CreaDir("A fuzz directory"); });
  if (!r.Hijos.empty()) S.BuscaRuta(r, r.Hijos[0]->Nombre + "/x");
  for (size_t i = 0; i < 6 && i < r.Hijos.size(); ++i) {
    TArchivo& a = *r.Hijos[i];
    TArchivo* dir = nullptr;
    for (auto& h : r.Hijos)
      if (h->EsDir() && h.get() != &a) dir = h.get();
    const size_t op = (Semilla + i) % 3;
    if (op == 0) {
      Prueba([&] {
        a.SetNombreWin("Renamed, with a longer name than it had " + std::to_string(i));
        a.Actualiza();
      });
    } else if (op == 1 && dir) {
      Prueba([&] { a.Mueve(*dir); });
    } else if (op == 2) {
      Prueba([&] { a.Borra(); });
      return;  // the list changed under the loop
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.img", "img");
  UsaEdicion(EdicionImg());
  // The seeds are volumes cut after their last used cluster: padded to the length their
  // boot sector gives (within a bound), they take writes.
  std::vector<uint8_t> v(Data, Data + Size);
  if (Size >= 512 && Data[108] >= 9 && Data[108] <= 12) {
    const uint64_t largo = lec::Le64(Data + 72) << Data[108];
    if (largo > Size && largo <= (8u << 20)) v.resize(size_t(largo), 0);
  }
  const size_t tam = v.size();
  try {
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(std::move(v), "fuzz.img"), true);
    auto* s = dynamic_cast<TSis_ExFAT*>(d->Particiones.at(0).get());
    if (!s) return 0;
    Escribe(*s, Size);
    if (dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo().Size() != tam) __builtin_trap();
    fuzz::Recorre(*d);
  } catch (const EModelo&) {
  }
  return 0;
}
