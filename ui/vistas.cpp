/*
 * Routes the panes' drag events through one shared test, so hovering and dropping follow the same
 * rule. The drop repeats the test before handing over the paths.
 */
#include "ui/vistas.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

QStringList FicherosDe(const QMimeData* M) {
  QStringList r;
  if (!M || !M->hasUrls()) return r;
  // URLs that aren't local files are skipped, so the result can be empty.
  for (const QUrl& u : M->urls())
    if (u.isLocalFile()) r.append(u.toLocalFile());
  return r;
}

namespace {
bool Admite(const TDestinoSoltar& D, const QDropEvent& Ev) {
  // Without an Acepta callback every drag is refused.
  return (Ev.possibleActions() & D.Accion) && D.Acepta && D.Acepta(Ev);
}
template <class E>
void Valora(const TDestinoSoltar& D, E* Ev) {
  if (Admite(D, *Ev)) {
    Ev->setDropAction(D.Accion);
    Ev->accept();
  } else {
    Ev->ignore();
  }
}
void Suelta(const TDestinoSoltar& D, QDropEvent* Ev) {
  if (!Admite(D, *Ev)) {
    Ev->ignore();
    return;
  }
  Ev->setDropAction(D.Accion);
  // The event is answered before the callback runs.
  Ev->accept();
  if (D.Suelta) D.Suelta(FicherosDe(Ev->mimeData()));
}
}  // namespace

void TVistaArbol::dragEnterEvent(QDragEnterEvent* E) { Valora(Destino, E); }
void TVistaArbol::dragMoveEvent(QDragMoveEvent* E) { Valora(Destino, E); }
void TVistaArbol::dropEvent(QDropEvent* E) { Suelta(Destino, E); }

// The base class isn't called, so Qt's own drag never starts.
void TVistaLista::startDrag(Qt::DropActions) {
  if (Arrastra) Arrastra();
}
void TVistaLista::dragEnterEvent(QDragEnterEvent* E) { Valora(Destino, E); }
void TVistaLista::dragMoveEvent(QDragMoveEvent* E) { Valora(Destino, E); }
void TVistaLista::dropEvent(QDropEvent* E) { Suelta(Destino, E); }
