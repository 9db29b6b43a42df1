// Opening images and devices in the window.
#include <sys/stat.h>

#include <QAction>
#include <QFileInfo>
#include <algorithm>

#include "core/edicion.h"
#include "core/modelo.h"
#include "core/transferencia.h"
#include "ui/apertura.h"
#include "ui/copia_disco.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/models/modelo_lista.h"
#include "ui/textos.h"

namespace {
// Whether host file Ruta is the file the open disc's image holds.
bool EsSuFichero(TDisco& D, const QString& Ruta) {
  auto* im = dynamic_cast<TIm_Virtual*>(D.Hard.get());
  if (!im) return false;
  const std::string propio = im->Flujo().FileName();
  struct stat a {
  }, b{};
  return !propio.empty() && stat(propio.c_str(), &a) == 0 &&
         stat(Ruta.toLocal8Bit().constData(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}
}  // namespace

TFondo::TVista TFondo::Vista() const {
  TVista v;
  const TNodo n = NodoActual();
  v.Clase = n.Clase;
  const TSistema* sis = n.ComoSistema();
  if (TArchivo* a = n.ComoEntrada()) {
    sis = &a->Sistema();
    v.Ruta = a->Ruta();
  }
  if (DiscoActual && sis)
    for (size_t i = 0; i < DiscoActual->Particiones.size(); ++i)
      if (DiscoActual->Particiones[i].get() == sis) v.Particion = i;
  for (TArchivo* a : Seleccion()) v.Filas.push_back(a->Nombre);
  return v;
}

void TFondo::RestauraVista(const TVista& V) {
  if (!DiscoActual) return;
  const void* o = nullptr;
  if (V.Clase == TNodo::Disco) {
    o = DiscoActual.get();
  } else if (V.Clase != TNodo::Nada && V.Particion < DiscoActual->Particiones.size()) {
    TSistema& s = *DiscoActual->Particiones[V.Particion];
    o = V.Clase == TNodo::Sistema ? static_cast<const void*>(&s) : BuscaRuta(s.Root(), V.Ruta);
  }
  if (!o) return;
  SeleccionaNodo(o);
  std::vector<int> filas;
  for (int f = 0; f < Modelo->rowCount(); ++f)
    if (TArchivo* a = Modelo->Entrada(f))
      if (std::find(V.Filas.begin(), V.Filas.end(), a->Nombre) != V.Filas.end()) filas.push_back(f);
  SeleccionaFilas(filas);
}

void TFondo::MuestraDisco(bool KeepSel) {
  const bool fichero = !Abierto_.empty() && Abierto_[0] != '*';
  if (fichero) setWindowTitle(Titulo() + " - " + QFileInfo(Q(Abierto_)).fileName());
  PonPanel(DiscoActual->Hard->RW() ? "RW" : "RO");
  PonEstado();
  Act_EDsk->setEnabled(fichero);
  RellenaArbol(KeepSel);
}

void TFondo::Reabre(const TVista& V) {
  std::unique_ptr<TDisco> d = Imagenes->Reconstruye(Abierto_, Eleccion_);
  LiberaPaneles();
  DiscoActual = std::move(d);
  MuestraDisco();
  RestauraVista(V);
}

void TFondo::AbreFichero(const QString& Ruta, bool Confirmar) {
  // The open image keeps its file locked against other writers, so opening the same
  // file again could only fail: it is closed first and, when the new opening fails or
  // is cancelled, opened again as it was.
  const bool mismo = DiscoActual && EsSuFichero(*DiscoActual, Ruta);
  const TVista antes = mismo ? Vista() : TVista{};
  if (mismo) CierraDisco();
  auto vuelve = [&] {
    if (mismo) Guarda([&] { Reabre(antes); });
  };
  int r = QDialog::Accepted;
  try {
    if (Confirmar) {
      r = Imagenes->Identifica(S(Ruta), DiscoActual, [this] { LiberaPaneles(); });
    } else {
      std::unique_ptr<TDisco> d = Imagenes->Construye(S(Ruta));
      Imagenes->Eleccion = {};
      LiberaPaneles();
      DiscoActual = std::move(d);
    }
  } catch (...) {
    // The disc that was open stays (and its panes with it).
    vuelve();
    throw;
  }
  if (r != QDialog::Accepted) return vuelve();
  Abierto_ = S(Ruta);
  Eleccion_ = Imagenes->Eleccion;
  MuestraDisco();
  SeleccionaPrimera();
}

void TFondo::SeleccionaPrimera() {
  // The first partition, so that its root is listed at once.
  if (DiscoActual && !DiscoActual->Particiones.empty())
    SeleccionaNodo(DiscoActual->Particiones.front().get());
}

void TFondo::AccionAbrirImagen() {
  const QString f = Inter_.EligeImagen(this, Tq("Abrir imagen"));
  if (f.isEmpty()) return;
  AbreFichero(f);
}

void TFondo::SueltaEnArbol(const QStringList& F) {
  Accion([&] { AbreSoltado(F); });
}

void TFondo::AbreSoltado(const QStringList& Ficheros) {
  if (Ficheros.isEmpty()) return;
  AbreFichero(Ficheros.first());
}

void TFondo::AccionAbrirDisco() {
  if (Edicion().EsQL) CompruebaPriv();
  if (!EligeDsk) {
    Inter_.Informa(this, Tq("El acceso a dispositivos no está disponible"));
    AbortoSilencioso();
  }
  // A failure or a cancelled chooser leaves the open disc as it was.
  const std::string nombre = '*' + EligeDsk();
  if (Imagenes->Identifica(nombre, DiscoActual, [this] { LiberaPaneles(); }) != QDialog::Accepted)
    return;
  Abierto_ = nombre;
  Eleccion_ = Imagenes->Eleccion;
  MuestraDisco();
  SeleccionaPrimera();
}

void TFondo::AccionLeerDisco() {
  if (Edicion().EsQL) CompruebaPriv();
  LeeDiscoVentana(*this, Inter_);
}

void TFondo::AccionEscribirDisco() {
  if (Edicion().EsQL) CompruebaPriv();
  EscribeDiscoVentana(*this, Inter_);
}
