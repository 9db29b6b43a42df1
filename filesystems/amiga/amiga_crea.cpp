/*
 * Builds the image of an empty floppy and lists the four kinds on offer: two sizes, each with
 * either file system. CreaADF checks the label, then places the start of the boot block, the root
 * block and one bitmap block in an image of the chosen size. Each checksum is computed when the
 * rest of its block is complete. The result has to satisfy the checks TSis_Amiga makes when it
 * opens a volume.
 */
#include "filesystems/amiga/amiga_crea.h"

#include <ctime>

#include "core/calendario.h"
#include "core/codigos.h"
#include "core/excepciones.h"
#include "core/texto.h"
#include "filesystems/amiga/amiga.h"
#include "filesystems/amiga/amiga_bloques.h"

namespace amiga {

TImagenNueva CreaADF(bool Hd, bool Rapido, const std::string& Etiqueta) {
  const std::string nombre = Etiqueta.empty() ? "Empty" : Etiqueta;
  std::vector<uint8_t> latin;
  size_t i = 0;
  char32_t c;
  while (i < nombre.size()) {
    // Each character must fit one Latin-1 byte, and the limit of 30 below counts those bytes: an
    // accented letter counts once although it takes two in UTF-8.
    if (!cod::SigUtf8(nombre, i, c) || c > 0xFF || c < 0x20 || c == ':' || c == '/')
      throw EModelo(Formato(T("Amiga: nombre no válido: \"%s\""), nombre));
    latin.push_back(uint8_t(c));
  }
  if (latin.size() > kMaxNombre)
    throw EModelo(Formato(T("Amiga: nombre no válido: \"%s\""), nombre));

  // The root must fall where BloqueRaiz looks for it: 880 of 1760, or 1760 of 3520.
  const uint32_t bloques = Hd ? 3520 : 1760, raiz = bloques / 2, mapa = raiz + 1;
  TImagenNueva r;
  r.Tamano = uint64_t(bloques) * kBloque;
  r.Pon(0, {'D', 'O', 'S', uint8_t(Rapido ? 1 : 0)});

  std::vector<uint8_t> b(kBloque, 0);
  PonLong(b, oTipo, tCabecera);
  PonLong(b, 12, kHash);
  PonLong(b, oBandMapa, 0xFFFFFFFF);
  // One bitmap block is enough: it maps 127 x 32 = 4064 blocks and the larger disk has 3518 to
  // map.
  PonLong(b, oMapas, mapa);
  const time_t t = time(nullptr);
  tm l{};
  localtime_r(&t, &l);
  // At 13:30:10 this gives 13 x 60 + 30 = 810 minutes and 10 x 50 = 500 ticks.
  const uint32_t dias = uint32_t(FechaAMomento(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday) -
                                 FechaAMomento(1978, 1, 1)),
                 minutos = uint32_t(l.tm_hour * 60 + l.tm_min), tics = uint32_t(l.tm_sec * 50);
  for (int f : {oFecha, oFechaVolumen, oFechaCreacion}) {
    PonLong(b, f, dias);
    PonLong(b, f + 4, minutos);
    PonLong(b, f + 8, tics);
  }
  b[oNombre] = uint8_t(latin.size());
  std::copy(latin.begin(), latin.end(), b.begin() + oNombre + 1);
  PonLong(b, oSubtipo, uint32_t(stRaiz));
  PonLong(b, oSuma, Suma(b, oSuma));
  r.Pon(uint64_t(raiz) * kBloque, b);

  // Every block free but the root and the bitmap; bit 0 is block 2.
  std::vector<uint8_t> m(kBloque, 0);
  for (uint32_t n = kReservados; n < bloques; ++n)
    if (n != raiz && n != mapa) {
      // Long 0 is the checksum, so the map starts at byte 4. Block 882 is bit 880: long 27 of the
      // map, at byte 112, bit 16.
      const int pos = 4 + 4 * int((n - kReservados) / 32);
      PonLong(m, pos, Long(m, pos) | 1u << ((n - kReservados) % 32));
    }
  // Bitmap blocks keep their checksum at byte 0, not at 20 as the root does.
  PonLong(m, 0, Suma(m, 0));
  r.Pon(uint64_t(mapa) * kBloque, m);
  return r;
}

}  // namespace amiga

const std::vector<TFormatoNuevo>& TSis_Amiga::Formatos() {
  // Built on the first call and kept, so the reference returned stays valid.
  static const std::vector<TFormatoNuevo> f = {
      FormatoFijo("adf", "880K (Amiga DD floppy, fast file system)", 880 * kKiB,
                  [](const std::string& E) { return amiga::CreaADF(false, true, E); }),
      FormatoFijo("adf-hd", "1760K (Amiga HD floppy, fast file system)", 1760 * kKiB,
                  [](const std::string& E) { return amiga::CreaADF(true, true, E); }),
      FormatoFijo("adf-ofs", "880K (Amiga DD floppy, old file system)", 880 * kKiB,
                  [](const std::string& E) { return amiga::CreaADF(false, false, E); }),
      FormatoFijo("adf-hd-ofs", "1760K (Amiga HD floppy, old file system)", 1760 * kKiB,
                  [](const std::string& E) { return amiga::CreaADF(true, false, E); }),
  };
  return f;
}
