#include "filesystems/ntfs/ntfs_lznt1.h"

#include <algorithm>
#include <cstring>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"

namespace ntfs {

namespace {
constexpr size_t kTrozo = 4096;  // bytes a chunk decompresses to at most

// One compressed chunk's data into Out (at most 4096 bytes); returns the bytes made.
size_t Trozo(std::span<const uint8_t> In, std::span<uint8_t> Out) {
  lec::TLector<ESistema> b(In, "");
  size_t i = 0, o = 0;
  const size_t max = std::min(Out.size(), kTrozo);
  while (i < In.size() && o < max) {
    const uint8_t marcas = b.U8(i++);
    for (int k = 0; k < 8 && i < In.size() && o < max; ++k) {
      if (!(marcas & (1 << k))) {
        Out[o++] = b.U8(i++);
        continue;
      }
      if (i + 2 > In.size()) return o;
      const uint16_t t = b.Le16(i);
      i += 2;
      // The split between offset and length moves as the chunk fills: the offset gets
      // the bits it needs to reach back to the chunk's start.
      int lg = 0;
      for (size_t j = o - 1; o > 0 && j >= 0x10; j >>= 1) ++lg;
      const size_t atras = size_t(t >> (12 - lg)) + 1;
      size_t largo = size_t(t & (0xFFF >> lg)) + 3;
      if (atras > o) throw ESistema(T("datos comprimidos dañados (referencia antes del bloque)"));
      largo = std::min(largo, max - o);
      // Byte by byte: the copy may overlap what it produces.
      for (size_t n = 0; n < largo; ++n, ++o) Out[o] = Out[o - atras];
    }
  }
  return o;
}
}  // namespace

size_t DescomprimeLZNT1(std::span<const uint8_t> In, std::span<uint8_t> Out) {
  lec::TLector<ESistema> b(In, "");
  size_t i = 0, o = 0;
  while (i + 2 <= In.size() && o < Out.size()) {
    const uint16_t cab = b.Le16(i);
    if (cab == 0) break;
    i += 2;
    const size_t n = std::min<size_t>((cab & 0x0FFF) + 1, In.size() - i);
    const auto datos = b.Trozo(i, n);
    const auto destino = Out.subspan(o);
    // Every chunk stands for 4096 bytes; what it does not produce stays zero.
    if (cab & 0x8000) {
      Trozo(datos, destino);
    } else {
      const size_t k = std::min({n, destino.size(), kTrozo});
      std::memcpy(destino.data(), datos.data(), k);
    }
    o += std::min(kTrozo, destino.size());
    i += n;
  }
  return o;
}

}  // namespace ntfs
