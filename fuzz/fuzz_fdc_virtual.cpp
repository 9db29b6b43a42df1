// Arbitrary bytes as the disk of the virtual floppy controller (first byte even: CPC
// DSK, odd: Extended DSK): read with its rates, modes and sector data, every track
// scanned and each ID met read and written back at every rate, a track formatted, and
// the disk written out again.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/excepciones.h"
#include "core/flujo.h"
#include "hardware/fdc_virtual.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  std::vector<uint8_t> d(Data + 1, Data + Size);
  if (d.size() < 8) d.resize(8, 0);
  std::memcpy(d.data(), (Data[0] & 1) ? "EXTENDED" : "MV - CPC", 8);
  try {
    TMemoryStream st(d);
    fdc::TUnidadVirtual u;
    u.Disco = fdc::TDiscoVirtual::Lee(st);
    std::vector<uint8_t> sector(32768), scan(fdc::kBloqueFormato);
    for (int c = 0; c < std::min(u.Disco.Pistas, 90); ++c)
      for (uint8_t h = 0; h < 2; ++h)
        for (uint8_t rate = 0; rate < 4; ++rate) {
          u.Llama(0, fdc::kVelocidad, {&rate, 1}, {});
          const uint8_t seek[2] = {uint8_t(c), h};
          u.Llama(0, fdc::kSeek, seek, {});
          for (uint8_t mfm : {uint8_t(0), fdc::kMFM}) {
            const uint8_t e[2] = {mfm, h};
            if (!u.Llama(0, fdc::kEscaneoTemporizado, e, scan)) continue;
            for (size_t i = 0; i < scan[0] && i < fdc::kMaxIdsEscaneo; ++i) {
              const uint8_t* id = scan.data() + 6 + 8 * i;
              const uint8_t b[9] = {mfm, h,   id[4], id[5], id[6], id[7], uint8_t(id[6] + 1),
                                    10,  0xFF};
              u.Llama(0, fdc::kLeeDatos, b, sector);
              if (i == 0) u.Llama(0, fdc::kEscribeDatos, b, sector);
            }
          }
        }
    std::vector<uint8_t> f(fdc::kBloqueFormato, 0);
    f[0] = fdc::kMFM;
    f[2] = 2;
    f[3] = 9;
    for (int i = 0; i < 9; ++i) f[6 + 4 * i + 2] = uint8_t(i + 1), f[6 + 4 * i + 3] = 2;
    u.Llama(0, fdc::kFormateaPista, f, {});
    const std::vector<uint8_t> out = u.Disco.Serializa();
    TMemoryStream again(out);
    fdc::TDiscoVirtual::Lee(again);
  } catch (const EModelo&) {
  }
  return 0;
}
