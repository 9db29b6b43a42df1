// Opening images and devices in the window.
#include <sys/stat.h>

#include <QAction>
#include <QFileInfo>

#include "core/edicion.h"
#include "core/modelo.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/imagenes.h"
#include "ui/interaccion.h"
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

void TFondo::AbreFichero(const QString& Ruta, bool Confirmar) {
  // The open image keeps its file locked against other writers, so opening the same
  // file again could only fail (and close it): it is closed first and opened anew.
  if (DiscoActual && EsSuFichero(*DiscoActual, Ruta)) CierraDisco();
  int r = QDialog::Accepted;
  try {
    if (Confirmar) {
      r = Imagenes->Identifica(S(Ruta), DiscoActual, [this] { LiberaPaneles(); });
    } else {
      std::unique_ptr<TDisco> d = Imagenes->Construye(S(Ruta));
      LiberaPaneles();
      DiscoActual = std::move(d);
    }
  } catch (...) {
    // The disc that was open goes too; nothing may show it any more.
    CierraDisco();
    throw;
  }
  if (r != QDialog::Accepted) return;
  setWindowTitle(Titulo() + " - " + QFileInfo(Ruta).fileName());
  PonPanel(DiscoActual->Hard->RW ? "RW" : "RO");
  Act_EDsk->setEnabled(true);
  RellenaArbol(false);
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
  int r;
  try {
    const std::string nombre = EligeDsk();
    r = Imagenes->Identifica("*" + nombre, DiscoActual, [this] { LiberaPaneles(); });
  } catch (...) {
    CierraDisco();
    throw;
  }
  if (r != QDialog::Accepted) return;
  PonPanel(DiscoActual->Hard->RW ? "RW" : "RO");
  Act_EDsk->setEnabled(false);
  RellenaArbol(false);
}

void TFondo::AccionLeerDisco() {
  if (Edicion().EsQL) CompruebaPriv();
  Inter_.Informa(this, Tq("El acceso a dispositivos no está disponible"));
}

void TFondo::AccionEscribirDisco() {
  if (Edicion().EsQL) CompruebaPriv();
  Inter_.Informa(this, Tq("El acceso a dispositivos no está disponible"));
}
