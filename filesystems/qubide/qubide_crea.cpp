#include "filesystems/qubide/qubide_crea.h"

#include <cstring>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"
#include "filesystems/qubide/qubide.h"

namespace qubide {

namespace {
constexpr uint32_t kSector = 512;
constexpr uint16_t kDuenoMapa = 0xFE00;  // owner word of the map's own blocks

void Be16(std::vector<uint8_t>& B, size_t P, uint16_t V) {
  B[P] = uint8_t(V >> 8);
  B[P + 1] = uint8_t(V);
}
}  // namespace

TImagenNueva CreaVolumen(uint64_t Bytes, bool Intercambiado, const std::string& Etiqueta) {
  if (!Etiqueta.empty()) throw EModelo(T("Este formato no lleva etiqueta"));
  if (Bytes % kSector) throw EModelo(T("El tamaño no es un múltiplo de 512 bytes"));
  const uint64_t sectores = Bytes / kSector;
  // The smallest block that keeps the count within the map's 16-bit numbers.
  uint32_t secBlk = 1;
  while (sectores / secBlk > 65535 && secBlk < 128) secBlk *= 2;
  const uint64_t total = sectores / secBlk;
  const uint32_t bytesBlk = secBlk * kSector;
  if (total > 65535 || total < 8) throw EModelo(T("El tamaño no cabe en un volumen QubIDE"));
  const uint32_t bloquesMapa = uint32_t((256 + 4 * total + bytesBlk - 1) / bytesBlk);
  const uint32_t raiz = bloquesMapa;  // the root's one block, right after the map
  std::vector<uint8_t> m(size_t(bloquesMapa) * bytesBlk, 0);
  std::memcpy(m.data(), "QLW1", 4);
  Be16(m, 20, uint16_t(total - bloquesMapa - 1));  // free blocks
  Be16(m, 24, uint16_t(total));
  Be16(m, 28, 1);  // the partition table's unit: one sector
  Be16(m, 32, uint16_t(secBlk));
  Be16(m, 48, uint16_t(bloquesMapa));  // also the table's entry 0: used, from sector 0
  for (uint64_t b = 0; b < total; ++b) {
    const size_t p = 256 + 4 * size_t(b);
    if (b < bloquesMapa)
      Be16(m, p, kDuenoMapa), Be16(m, p + 2, uint16_t(b));
    else if (b == raiz)
      Be16(m, p, 0), Be16(m, p + 2, 0);
    else
      m[p] = 0xFF;
  }
  std::vector<uint8_t> r(kSector, 0);
  r[3] = 64;  // the root's length: its record 0 only
  if (Intercambiado) {
    lec::Intercambia16(m);
    lec::Intercambia16(r);
  }
  TImagenNueva i;
  i.Tamano = Bytes;
  i.Pon(0, std::move(m));
  i.Pon(uint64_t(raiz) * bytesBlk, std::move(r));
  return i;
}

}  // namespace qubide

const std::vector<TFormatoNuevo>& TSis_QubIDE::Formatos() {
  static const std::vector<TFormatoNuevo> f = {
      {"qubide", "64K-4095M (QL byte order, as a QL holds it: img-ql-en opens it)", 0, 64 * kKiB,
       4 * kGiB - 1,
       [](uint64_t B, const std::string& E) { return qubide::CreaVolumen(B, false, E); }},
      {"qubide-pc",
       "64K-4095M (words exchanged, as PC copies hold them: img, img-ql and img-ql-en open it)", 0,
       64 * kKiB, 4 * kGiB - 1,
       [](uint64_t B, const std::string& E) { return qubide::CreaVolumen(B, true, E); }},
  };
  return f;
}
