#include "filesystems/dragon/dragon_crea.h"

#include "core/excepciones.h"
#include "core/texto.h"
#include "filesystems/dragon/dragon.h"

namespace dragon {

TImagenNueva CreaDisco(int Caras, const std::string& Etiqueta) {
  if (!Etiqueta.empty()) throw EModelo(T("Este formato no lleva etiqueta"));
  constexpr int kPistas = 40;
  const int cilindro = 18 * Caras, sectores = kPistas * cilindro;
  const int dir = 20 * cilindro, copia = 16 * cilindro;
  // The two bitmap sectors (a set bit is a free sector) and the 16 of the directory.
  std::vector<uint8_t> pista(18 * 256, 0);
  for (int s = 0; s < sectores; ++s) {
    const bool usado = (s >= dir && s < dir + cilindro) || (s >= copia && s < copia + cilindro);
    if (!usado) pista[size_t(s / 8)] |= uint8_t(1 << (s % 8));
  }
  pista[252] = kPistas;
  pista[253] = uint8_t(cilindro);
  pista[254] = uint8_t(~kPistas);
  pista[255] = uint8_t(~cilindro);
  // Every entry deleted and an end of the directory: a file written takes the first one
  // and the next still ends the listing.
  for (int e = 0; e < 160; ++e) pista[size_t(512 + (e / 10) * 256 + (e % 10) * 25)] = 0x88;
  TImagenNueva r;
  r.Tamano = uint64_t(sectores) * 256;
  r.Pon(uint64_t(dir) * 256, pista);
  r.Pon(uint64_t(copia) * 256, pista);
  return r;
}

}  // namespace dragon

const std::vector<TFormatoNuevo>& TSis_Dragon::Formatos() {
  static const std::vector<TFormatoNuevo> f = {
      FormatoFijo("dragon-ss", "180K (40 tracks, 1 side)", 180 * kKiB,
                  [](const std::string& E) { return dragon::CreaDisco(1, E); }),
      FormatoFijo("dragon-ds", "360K (40 tracks, 2 sides)", 360 * kKiB,
                  [](const std::string& E) { return dragon::CreaDisco(2, E); }),
  };
  return f;
}
