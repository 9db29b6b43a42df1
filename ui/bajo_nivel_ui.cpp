/*
 * Connects the low-level menu of the main window to the floppy controller layer. The controller's
 * presence is asked once, here, and decides whether the menu is enabled; the drive is worked out
 * anew for each action. Handlers run inside W.Accion, and the two dialogs are created once and
 * shown again on each use.
 */
#include "ui/bajo_nivel_ui.h"

#include <QAction>
#include <QMenu>

#include "hardware/bajo_nivel.h"
#include "ui/espera.h"
#include "ui/fondo.h"
#include "ui/formato.h"
#include "ui/infofdc.h"
#include "ui/interaccion.h"
#include "ui/textos.h"

void ConectaBajoNivel(TFondo& W) {
  TInteraccion& inter = W.Inter_;
  const bool presente = fdc::Presente();
  W.MenuBajoNivel->menuAction()->setEnabled(presente);
  W.MenuBajoNivel->setEnabled(presente);  // the action reads disabled while hidden
  if (!presente) W.AnotaLog(Tq("No se encuentra la versión requerida de FdRawCmd"));
  // Drive 1 when the B entry is checked, otherwise 0, read at the moment of the call.
  auto unidad = [&W] { return W.Act_UnidadB->isChecked() ? 1 : 0; };
  auto* formato = new TFormato(&W);
  auto* info =
      new TInfoFDC(&W, inter, unidad, [&W](const std::function<void()>& F) { W.Guarda(F); });
  QObject::connect(W.Act_Det, &QAction::triggered, &W, [&W, &inter, unidad] {
    W.Accion([&] { inter.Informa(&W, Q(TextoDetectado(DetectaUnidad(unidad())))); });
  });
  QObject::connect(W.Act_Est, &QAction::triggered, &W,
                   [&W, &inter, formato] { W.Accion([&] { inter.Ejecuta(*formato); }); });
  QObject::connect(W.Act_For, &QAction::triggered, &W, [&W, unidad] {
    W.Accion([&] {
      // Declared before Inicio so that its destructor hides the progress window even when
      // formatting ends with an exception.
      struct TFinal {
        TEspera& E;
        ~TFinal() { E.Final(); }
      } final{*W.Espera};
      W.Espera->Inicio(Q(TextoFormateando()), FMTActual.C);
      FormateaUnidad(unidad(), [&](int C) { W.Espera->Actualiza(C); });
    });
  });
  QObject::connect(W.Act_InfFDC, &QAction::triggered, &W,
                   [&W, &inter, info] { W.Accion([&] { inter.Ejecuta(*info); }); });
}
