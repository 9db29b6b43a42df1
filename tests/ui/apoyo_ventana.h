#pragma once
// A main window with scripted answers, opened on a disc built by the test.
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "apoyo_ui.h"
#include "ui/apertura.h"
#include "ui/fondo.h"
#include "ui/privilegios.h"
#include "ui/vistas.h"

// The window's actions and menus by object name (null when the edition has none).
inline QAction* Act(const TFondo& W, const char* Nombre) { return W.findChild<QAction*>(Nombre); }
inline QMenu* Menu(const TFondo& W, const char* Nombre) { return W.findChild<QMenu*>(Nombre); }

struct TVentana {
  TInteraccionPrueba I;
  std::unique_ptr<TFondo> W;

  TVentana() {
    SondaPrivilegios = [] { return false; };
    W = std::make_unique<TFondo>(&I);
  }
  // Opens the disc F builds through "Open image" with the dialog accepted.
  void Abre(std::function<std::unique_ptr<TDisco>()> F, const QString& Nombre = "falso.img") {
    W->Imagenes->Abridor = [F](const std::string&) { return F(); };
    I.Imagen = "/algun/sitio/" + Nombre;
    Act(*W, "Act_AImg")->trigger();
  }
  // Selects the tree node of Objeto (the list then shows its children).
  void Nodo(const void* Objeto) { W->SeleccionaNodo(Objeto); }
  QTreeWidgetItem* Raiz() const { return W->Arbol->topLevelItem(0); }
};
