/*
 * Builds blank double-sided disks of 80 or 40 tracks by filling in one system sector and placing
 * it at logical sector 8. Formatos offers both sizes, each bound to CreaDisco with its track
 * count.
 */
#include "filesystems/trdos/trdos_crea.h"

#include <cstring>

#include "core/lector.h"
#include "filesystems/trdos/trdos.h"

namespace trdos {

TImagenNueva CreaDisco(int Pistas, const std::string& Etiqueta) {
  const std::string e = EtiquetaAscii(Etiqueta, 8);
  const int logicas = Pistas * 2;  // logical tracks of 16 sectors, both sides
  std::vector<uint8_t> s(256, 0);
  s[225] = 0;                           // first free sector...
  s[226] = 1;                           // ...on the first track after the catalogue's
  s[227] = Pistas == 80 ? 0x16 : 0x17;  // double sided, 80 or 40 tracks
  // Free sectors, leaving out the catalogue's track: 80 tracks give 160 logical ones, so 159 x 16
  // = 2544.
  lec::PonLe16(&s[229], uint16_t((logicas - 1) * 16));
  s[231] = 0x10;  // TR-DOS
  std::memset(&s[234], ' ', 9);
  std::memset(&s[245], ' ', 8);
  // Copied over the spaces, so a shorter label stays padded to eight.
  std::memcpy(&s[245], e.data(), e.size());
  TImagenNueva r;
  r.Tamano = uint64_t(logicas) * 16 * 256;
  r.Pon(8 * 256, s);
  return r;
}

}  // namespace trdos

const std::vector<TFormatoNuevo>& TSis_TRD::Formatos() {
  static const std::vector<TFormatoNuevo> f = {
      FormatoFijo("trdos-80", "640K (80 tracks, 2 sides; label up to 8 characters)", 640 * kKiB,
                  [](const std::string& E) { return trdos::CreaDisco(80, E); }),
      FormatoFijo("trdos-40", "320K (40 tracks, 2 sides; label up to 8 characters)", 320 * kKiB,
                  [](const std::string& E) { return trdos::CreaDisco(40, E); }),
  };
  return f;
}
