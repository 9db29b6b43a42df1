// Arbitrary bytes as a CP/M volume: the first byte chooses a raw PCW/+3 image (its disk
// specification kept to what the probe accepts) or a YAZE image whose header comes from
// the input; then it is listed, read with and without headers, and written to.
#include <cstring>

#include "core/edicion.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t modo = Data[0];
  std::vector<uint8_t> d;
  std::string nombre;
  if (modo & 1) {
    d.assign(Data + 1, Data + Size);
    if (d.size() < 128 + 4096) d.resize(128 + 4096, 0xE5);
    std::memcpy(d.data(), "<CPM_Disk>", 10);
    nombre = "f.ydsk";
  } else {
    d.assign(Data + 1, Data + Size);
    if (d.size() < 184320) d.resize(184320, 0xE5);
    if (d[0] != 0xE5) {
      d[0] &= 3;
      d[4] = 2;
    }
    nombre = "f.img";
  }
  UsaEdicion(EdicionImg());
  std::unique_ptr<TDisco> disco;
  try {
    disco = AbreFlujo(std::make_unique<TMemoryStream>(d, nombre), true);
  } catch (const EModelo&) {
    return 0;
  }
  const TOpciones op{.ExtraerCab = (modo & 2) != 0, .TipoCab = TTipoCab((modo >> 2) & 3)};
  fuzz::Recorre(*disco, op);
  for (auto& p : disco->Particiones) {
    TArchivo& raiz = p->Root();
    Intenta([&] {
      TMemoryStream datos(std::vector<uint8_t>(size_t(modo) * 97, 0x5A));
      raiz.EscribeEn(datos, p->NombreDeWin("nuevo.txt"), op);
    });
    if (!raiz.Hijos.empty()) {
      Intenta([&] {
        TArchivo& a = *raiz.Hijos.front();
        a.SetNombreWin(modo & 16 ? "nuevo.txt" : "otro.bin");
        a.Atributos = modo & 0x0E;
        a.Actualiza();
      });
      Intenta([&] { raiz.Hijos.back()->Borra(); });
    }
  }
  fuzz::Recorre(*disco, op);
  return 0;
}
