/*
 * Appends a read-only suffix to damage warnings and recognises such warnings by that same ending,
 * with Sufijo as the shared text.
 */
#include "core/comprobacion.h"

#include "core/modelo.h"
#include "core/texto.h"

namespace {
const std::string& Sufijo() { return T(": el volumen se abre solo para lectura"); }
}  // namespace

std::string ConAvisoSoloLectura(const std::string& Dano) { return Dano + Sufijo(); }

bool EsAvisoSoloLectura(const std::string& Linea) {
  const std::string& s = Sufijo();
  return Linea.size() >= s.size() && Linea.compare(Linea.size() - s.size(), s.size(), s) == 0;
}
