// sectorama convert: an image's sectors as its container gives them, into a raw image.
#include <algorithm>

#include "cli/comandos.h"
#include "core/excepciones.h"
#include "core/modelo.h"
#include "core/transferencia.h"

namespace {
constexpr size_t kTrozo = 64 << 10;  // zeros are left as holes in pieces of this size
}

int OrdenConvert(const std::string& Entrada, const std::string& Salida, const std::string& Formato,
                 bool Sobreescribe) {
  if (Formato != "raw") throw EUsoOrden("convert: only --to raw is available in this build");
  auto d = AbreImagenExplicada(Entrada);
  TImagen& h = *d->Hard;
  const int64_t n = h.Capacidad();
  const uint64_t ls = h.LongSector();
  TFicheroNuevo f(Salida, uint64_t(std::max<int64_t>(n, 0)) * ls, Sobreescribe);
  // In runs of 4 MiB; runs of zeros stay holes (the container's unallocated blocks).
  const int64_t porVez = std::max<int64_t>(1, int64_t((4u << 20) / ls));
  std::vector<uint8_t> b(size_t(porVez * int64_t(ls)));
  for (int64_t s = 0; s < n; s += porVez) {
    const int64_t k = std::min(porVez, n - s);
    const std::span<uint8_t> v(b.data(), size_t(k) * ls);
    h.LeeSectores(s, int32_t(k), v);
    for (size_t o = 0; o < v.size(); o += kTrozo) {
      const auto t = v.subspan(o, std::min(kTrozo, v.size() - o));
      if (std::any_of(t.begin(), t.end(), [](uint8_t x) { return x != 0; }))
        f.Escribe(uint64_t(s) * ls + o, t);
    }
  }
  f.Cierra();
  return 0;
}
