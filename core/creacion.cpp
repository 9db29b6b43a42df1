/*
 * Checks the labels of new blank images and gathers the blank formats that the current edition's
 * file systems offer. The list is rebuilt on each call, so it follows a change of edition.
 */
#include "core/creacion.h"

#include <algorithm>

#include "core/edicion.h"
#include "core/excepciones.h"
#include "core/modelo.h"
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
  // Every byte is known to be ASCII by now, so the byte count is also the character count the
  // message speaks of.
  if (E.size() > Max)
    throw EModelo(Formato(T("La etiqueta tiene más de %d caracteres"), int64_t(Max)));
  return E;
}

std::vector<const TFormatoNuevo*> FormatosNuevos() {
  std::vector<const TFormatoNuevo*> r;
  std::vector<const CSistema*> vistas;  // a class the registry names twice, once
  for (auto& reg : Edicion().ListaSistemas) {
    const CSistema* c = reg.Clase;
    if (!c->Formatos || std::find(vistas.begin(), vistas.end(), c) != vistas.end()) continue;
    vistas.push_back(c);
    for (const TFormatoNuevo& f : c->Formatos()) r.push_back(&f);
  }
  return r;
}

// Of two formats with the same name, the one earlier in the registry wins.
const TFormatoNuevo* FormatoNuevo(const std::string& N) {
  for (const TFormatoNuevo* f : FormatosNuevos())
    if (N == f->Nombre) return f;
  return nullptr;
}
