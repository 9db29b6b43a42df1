// Editing the open disc in the window: delete, new directory, rename.
#include <QTreeWidget>
#include <algorithm>
#include <climits>
#include <unordered_map>

#include "core/modelo.h"
#include "core/transferencia.h"
#include "ui/espera.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/models/modelo_lista.h"
#include "ui/textos.h"
#include "ui/vistas.h"

void TFondo::Borra() {
  CompruebaRW();
  const std::vector<TArchivo*> sel = Seleccion();
  // The question says how many entries go when directories take more with them.
  int64_t total = 0;
  for (TArchivo* a : sel) total += CuentaEntradas(*a);
  QString q = sel.size() == 1
                  ? Q(Formato(T("¿Desea borrar «%s»?"), sel.front()->NombreWin()))
                  : Q(Formato(T("¿Desea borrar estos %d elementos?"), int64_t(sel.size())));
  if (total > int64_t(sel.size()))
    q += "\n" + Q(Formato(T("Se borrarán %d entradas en total."), total));
  if (!Inter_.Pregunta(this, q)) return;
  bool dir = false;
  Modelo->Vacia();
  TAlSalir fin{[&] {
    if (dir)
      RellenaArbol(true);
    else
      RellenaLista(NodoActual());
  }};
  // The selected directories' tree nodes, children of the current node: each goes with
  // its directory, so the tree never shows a node whose entry is gone, even while the
  // deletion is under way or after it is cancelled.
  std::unordered_map<const void*, QTreeWidgetItem*> nodos;
  if (QTreeWidgetItem* actual = Arbol->currentItem())
    for (int i = 0; i < actual->childCount(); ++i)
      nodos[NodoDe(actual->child(i)).Objeto] = actual->child(i);
  // Counted in entries, so that one large directory shows the progress window too.
  TProgreso pr(*Espera, Tq("Borrando..."), int(std::min<int64_t>(total, INT32_MAX)));
  TAccionEscritura accion(*DiscoActual);
  int64_t hechos = 0;
  for (TArchivo* a : sel) {
    pr.Paso(int(std::min<int64_t>(hechos, INT32_MAX)));
    hechos += CuentaEntradas(*a);
    if (a->EsDir()) dir = true;  // noted first: Borra destroys the node
    const auto nodo = nodos.find(a);
    a->Borra();
    if (nodo != nodos.end()) {
      const QSignalBlocker b(Arbol);
      delete nodo->second;
    }
    VuelcaEscrituras(*DiscoActual);
  }
  accion.Termina();
}

void TFondo::AccionBorrar() { Borra(); }

void TFondo::AccionCrearDir() {
  CompruebaRW();
  TArchivo* dir = Destino();
  if (!dir) AbortoSilencioso();
  const auto n = Inter_.PideTexto(this, Tq("Nombre del directorio"), Tq("Nombre:"), Tq("Nuevo"));
  if (!n) return;
  TAlSalir fin{[&] { RellenaArbol(true); }};
  TAccionEscritura accion(*DiscoActual);
  dir->CreaDir(dir->Sistema().NombreDeWin(S(*n)));
  accion.Termina();
}

void TFondo::Renombra() {
  Accion([&] { RenombraSeleccion(); });
}

void TFondo::RenombraSeleccion() {
  CompruebaRW();
  // Each name asked is an action of its own: the ones before a Cancel stay.
  for (TArchivo* a : Seleccion()) {
    const auto n = Inter_.PideTexto(this, Tq("Renombrar"), Tq("Nuevo nombre:"), Q(a->NombreWin()));
    if (!n) return;  // Cancel ends the renaming of the whole selection
    TAccionEscritura accion(*DiscoActual);
    const std::string antes = a->Nombre;
    const int fila = Modelo->Fila(a);
    try {
      a->SetNombreWin(S(*n));
      a->Actualiza();
    } catch (...) {
      // The model keeps the name the medium has.
      a->Nombre = antes;
      Modelo->Refresca(fila);
      throw;
    }
    Modelo->Refresca(fila);
    accion.Termina();
  }
}
