#include "core/creacion.h"

#include "core/excepciones.h"
#include "core/texto.h"

std::string EtiquetaAscii(const std::string& E, size_t Max) {
  for (size_t i = 0; i < E.size(); ++i) {
    const uint8_t c = uint8_t(E[i]);
    if (c < 0x20 || c > 0x7E) {
      // The character whole, as far as the label holds its bytes.
      size_t k = 1;
      while (i + k < E.size() && (uint8_t(E[i + k]) & 0xC0) == 0x80) ++k;
      throw EModelo(Formato(T("La etiqueta no puede llevar \"%s\""), E.substr(i, k)));
    }
  }
  if (E.size() > Max)
    throw EModelo(Formato(T("La etiqueta tiene más de %d caracteres"), int64_t(Max)));
  return E;
}
