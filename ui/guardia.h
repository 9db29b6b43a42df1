#pragma once
// The application-wide error handler. Every action and event handler runs its body
// through Guarda: an exception is shown in an error box and appended to the log; the
// silent abort (a cancelled chooser, a refused action) shows nothing. Qt does not carry
// exceptions through its event loop, so none may leave a slot.
#include <QString>
#include <functional>
#include <stdexcept>

// Ends an action without any further message.
class EAbortoSilencioso : public std::exception {
 public:
  const char* what() const noexcept override { return "Aborto silencioso"; }
};

[[noreturn]] inline void AbortoSilencioso() { throw EAbortoSilencioso(); }

// Where the handler shows and logs what it caught.
using TInforme = std::function<void(const QString& Mensaje)>;

// Runs F; returns false when it ended by an exception (silent or not).
bool Guarda(const std::function<void()>& F, const TInforme& Informe);

// Runs a step on every way out of a scope (the panes refilled after a failed action).
struct TAlSalir {
  std::function<void()> F;
  ~TAlSalir() {
    try {
      F();
    } catch (...) {
    }
  }
};
