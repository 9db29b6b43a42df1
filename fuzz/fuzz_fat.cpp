// Arbitrary bytes as a FAT volume: the whole tree and every file read, then a few
// writes on a writable copy (insert, new directory, rename, move, delete) that must
// stay in bounds: the image never grows.
#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "filesystems/fat/sistema_vfat.h"
#include "fuzz/comun.h"

namespace {
void Escribe(TArchivo& Raiz, size_t Semilla) {
  TMemoryStream st(std::vector<uint8_t>(Semilla % 5000, 0x41));
  try {
    Raiz.EscribeEn(st, "A fuzz file with a long name.txt");
  } catch (const EModelo&) {
  }
  try {
    Raiz.Sistema().CreaDirectorio(Raiz, "A fuzz directory");
  } catch (const EModelo&) {
  }
  auto& f = static_cast<TSis_VFAT&>(Raiz.Sistema());
  if (!Raiz.Hijos.empty()) f.BuscaRuta(Raiz, fat::Pliega(Raiz.Hijos[0]->Nombre) + "/x");
  TArchivo* dir = nullptr;
  for (auto& h : Raiz.Hijos)
    if (h->EsDir()) dir = h.get();
  for (size_t i = 0; i < Raiz.Hijos.size() && i < 8;) {
    TArchivo& a = *Raiz.Hijos[i];
    try {
      switch ((Semilla + i) % 3) {
        case 0:
          a.SetNombreWin("Renamed " + std::to_string(i));
          a.Actualiza();
          ++i;
          break;
        case 1:
          if (dir && &a != dir) {
            a.Mueve(*dir);
          } else {
            ++i;
          }
          break;
        default:
          if (&a == dir) dir = nullptr;  // the node goes with it
          a.Borra();
          break;
      }
    } catch (const EModelo&) {
      ++i;
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::AbreYRecorre(Data, Size, "fuzz.img", "img");
  UsaEdicion(EdicionImg());
  try {
    auto d = AbreFlujo(
        std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data, Data + Size), "fuzz.img"), true);
    if (!dynamic_cast<TSis_VFAT*>(d->Particiones.at(0).get())) return 0;
    Escribe(d->Particiones[0]->Root(), Size);
    if (dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo().Size() != Size) __builtin_trap();
    fuzz::Recorre(*d);
  } catch (const EModelo&) {
  }
  return 0;
}
