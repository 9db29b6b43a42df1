#include "ui/guardia.h"

#include <exception>

bool Guarda(const std::function<void()>& F, const TInforme& Informe) {
  QString msg;
  try {
    F();
    return true;
  } catch (const EAbortoSilencioso&) {
    return false;
  } catch (const std::bad_alloc&) {
    msg = QStringLiteral("Memoria insuficiente");
  } catch (const std::exception& e) {
    msg = QString::fromUtf8(e.what());
  } catch (...) {
    msg = QStringLiteral("Error desconocido");
  }
  // The report itself must not throw out of a slot either.
  try {
    if (Informe) Informe(msg);
  } catch (...) {
  }
  return false;
}
