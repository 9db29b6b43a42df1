// Arbitrary bytes as a Dragon DOS disk of 40 or 80 tracks, one or two sides. The first
// 18 sectors after the selector byte are the directory track (the geometry record made
// to pass the probe); the rest fills the disk from sector 0. Every file is read, then
// deleted, so the bitmap updates run over damaged entries too.
#include <algorithm>
#include <vector>

#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const int pistas = (Data[0] & 1) ? 80 : 40, caras = (Data[0] & 2) ? 2 : 1;
  std::vector<uint8_t> d(size_t(pistas) * caras * 18 * 256, 0);
  const size_t dir = size_t(caras) * 360 * 256;
  const size_t n = std::min<size_t>(Size - 1, 18 * 256);
  std::copy(Data + 1, Data + 1 + n, d.begin() + dir);
  const size_t resto = std::min<size_t>(Size - 1 - n, dir);
  std::copy(Data + 1 + n, Data + 1 + n + resto, d.begin());
  d[dir + 252] = uint8_t(pistas);
  d[dir + 253] = uint8_t(18 * caras);
  d[dir + 254] = uint8_t(~d[dir + 252]);
  d[dir + 255] = uint8_t(~d[dir + 253]);
  fuzz::AbreYRecorre(d.data(), d.size(), "d.img", "img");

  UsaEdicion(EdicionImg());
  std::unique_ptr<TDisco> disco;
  try {
    disco = AbreFlujo(std::make_unique<TMemoryStream>(d, "d.img"), true);
  } catch (const EModelo&) {
    return 0;
  }
  for (auto& p : disco->Particiones)
    while (!p->Root().Hijos.empty()) {
      try {
        p->Root().Hijos.front()->Borra();
      } catch (const EModelo&) {
        break;
      }
    }
  return 0;
}
