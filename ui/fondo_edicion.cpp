// Editing the open disc in the window: delete, new directory, rename.
#include "core/modelo.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/models/modelo_lista.h"
#include "ui/textos.h"
#include "ui/vistas.h"

void TFondo::Borra() {
  CompruebaRW();
  if (!Inter_.Pregunta(this, Tq("¿Desea borrar estos elementos?"))) return;
  const std::vector<TArchivo*> sel = Seleccion();
  bool dir = false;
  Modelo->Vacia();
  TAlSalir fin{[&] {
    if (dir)
      RellenaArbol(true);
    else
      RellenaLista(NodoActual());
  }};
  for (TArchivo* a : sel) {
    if (a->EsDir()) dir = true;  // noted first: Borra destroys the node
    a->Borra();
  }
}

void TFondo::AccionBorrar() { Borra(); }

void TFondo::AccionCrearDir() {
  CompruebaRW();
  TArchivo* dir = Destino();
  if (!dir) AbortoSilencioso();
  const auto n = Inter_.PideTexto(this, Tq("Nombre del directorio"), Tq("Nombre:"), Tq("Nuevo"));
  if (!n) return;
  dir->CreaDir(dir->Sistema().NombreDeWin(S(*n)));
  RellenaArbol(true);
}

void TFondo::Renombra() {
  Accion([&] { RenombraSeleccion(); });
}

void TFondo::RenombraSeleccion() {
  CompruebaRW();
  for (TArchivo* a : Seleccion()) {
    const auto n = Inter_.PideTexto(this, Tq("Renombrar"), Tq("Nuevo nombre:"), Q(a->NombreWin()));
    if (!n) continue;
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
  }
}
