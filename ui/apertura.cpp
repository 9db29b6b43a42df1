/*
 * Turns an image file or a device into a disc model, shows which registered classes it was
 * recognised as, and swaps the caller's disc for it on acceptance. Identifica drives this:
 * Construye runs Abridor, the dialog is filled by looking up runtime types in the edition's
 * registries, and a changed choice goes through AbridorElegido for a second build. The combo boxes
 * are filled in registry order, so a combo index is also a registry index. A leading '*' in the
 * name selects the device path, which stays on the calling thread, while image files are built on
 * a worker thread.
 */
#include "ui/apertura.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <thread>
#include <typeinfo>

#include "core/edicion.h"
#include "core/modelo.h"
#include "core/registros.h"
#include "core/transferencia.h"
#include "ui/discos.h"
#include "ui/espera.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/textos.h"

namespace {
// The position of an object's class in a registry; -1 when it is not registered.
template <class C>
int Posicion(const std::vector<TRegistro<C>>& L, const std::type_info& Tipo) {
  // The match is on the exact class: an object of a class derived from a registered one is not
  // found. Entries whose Tipo is null are skipped.
  for (size_t i = 0; i < L.size(); ++i)
    if (L[i].Clase->Tipo && *L[i].Clase->Tipo == Tipo) return int(i);
  return -1;
}
}  // namespace

std::unique_ptr<TDisco> TImagenes::AbreNombre(const std::string& Nombre) {
  // The marker is stripped before the device is opened: "*A" opens device "A", while "A" is an
  // image file.
  if (!Nombre.empty() && Nombre[0] == '*') return AbreDispositivo(Nombre.substr(1));
  return AbreImagenExplicada(Nombre);
}

std::unique_ptr<TDisco> TImagenes::AbreEleccion(const std::string& Nombre, const TEleccion& E) {
  TApertura op;
  op.Dispositivo = !Nombre.empty() && Nombre[0] == '*';
  op.Ruta = op.Dispositivo ? Nombre.substr(1) : Nombre;
  // A container chosen by hand that its own probe refuses opens read-only.
  op.Clase = op.Dispositivo ? nullptr : E.Imagen;
  op.Esquema = E.Esquema;
  return Abre(std::move(op));
}

// An empty choice takes the worker-thread route of Construye; any other choice calls
// AbridorElegido directly, so the caller's thread is busy until it returns.
std::unique_ptr<TDisco> TImagenes::Reconstruye(const std::string& Nombre, const TEleccion& E) {
  return E.Vacia() ? Construye(Nombre) : AbridorElegido(Nombre, E);
}

TImagenes::TImagenes(QWidget* Padre, TInteraccion& I) : QDialog(Padre), Inter_(I) {
  setWindowTitle(Tq("Imagenes"));
  setObjectName("Imagenes");
  C_Img = new QComboBox(this);
  C_Par = new QComboBox(this);
  L_Par = new QTreeWidget(this);
  C_Img->setMinimumWidth(200);
  C_Par->setMinimumWidth(200);
  L_Par->setHeaderLabels({Tq("Tipo")});
  L_Par->setRootIsDecorated(false);
  L_Par->setSelectionMode(QAbstractItemView::NoSelection);
  // Identifica indexes the registries with the row numbers of these combos, so rows must be
  // neither sorted nor filtered.
  for (auto& r : Edicion().ListaImagenes) C_Img->addItem(Q(r.Nombre));
  for (auto& r : Edicion().ListaDiscos) C_Par->addItem(Q(r.Nombre));

  auto* f = new QFormLayout;
  f->addRow(Tq("Tipo de Imagen:"), C_Img);
  f->addRow(Tq("Esquema de Particiones:"), C_Par);
  auto* b = new QDialogButtonBox(this);
  QPushButton* ok = b->addButton(Tq("Aceptar"), QDialogButtonBox::AcceptRole);
  b->addButton(Tq("Cancelar"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(b, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* v = new QVBoxLayout(this);
  v->addLayout(f);
  v->addWidget(new QLabel(Tq("Sistemas de Archivos:"), this));
  v->addWidget(L_Par);
  v->addWidget(b);
  resize(420, 300);
}

std::unique_ptr<TDisco> TImagenes::Construye(const std::string& Nombre) {
  // Every file system builds its whole tree while it opens: a large image takes a while.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor restores the cursor on every exit, including the exceptions that leave this
  // method.
  struct TCursor {
    ~TCursor() { QApplication::restoreOverrideCursor(); }
  } cursor;
  if (!Nombre.empty() && Nombre[0] == '*') {
    // Each probe of the identification reads on after a failed sector: once the user
    // cancelled at one, the opening ends instead of showing what the others guessed.
    std::unique_ptr<TDisco> d = Abridor(Nombre);
    if (RespuestasSector().Cancelado) AbortoSilencioso();
    return d;
  }
  std::unique_ptr<TDisco> r;
  std::exception_ptr error;
  QEventLoop bucle;
  // Abridor runs on this thread for image files, so whatever is assigned to it must not touch
  // widgets. The captured r and error are read only after join.
  std::thread t([&] {
    try {
      r = Abridor(Nombre);
    } catch (...) {
      // An exception leaving a thread's function would terminate the program, so it is stored here
      // and rethrown on the calling thread after the join.
      error = std::current_exception();
    }
    // Queued, so that quit runs in the loop's own thread. If the worker ends before exec starts,
    // the call waits in the event queue and still ends the loop; a direct quit at that point would
    // be lost.
    QMetaObject::invokeMethod(&bucle, &QEventLoop::quit, Qt::QueuedConnection);
  });
  bool mostrada = false;
  QTimer aviso;
  aviso.setSingleShot(true);
  connect(&aviso, &QTimer::timeout, this, [&] {
    if (!Espera) return;
    // Records that the window was really shown, so that Final is called only to match an Inicio.
    // An opening that ends within 300 ms shows no window.
    mostrada = true;
    Espera->Inicio(Tq("Abriendo..."), 0);
  });
  aviso.start(300);
  bucle.exec(QEventLoop::ExcludeUserInputEvents);
  t.join();
  aviso.stop();
  if (mostrada) Espera->Final();
  if (error) std::rethrow_exception(error);
  return r;
}

int TImagenes::Identifica(const std::string& Nombre, std::unique_ptr<TDisco>& Disco,
                          const std::function<void()>& AntesDeCambiar) {
  // Built before any widget or Disco is touched, so an exception leaves both as they were.
  std::unique_ptr<TDisco> nuevo = Construye(Nombre);
  const bool hardware = !Nombre.empty() && Nombre[0] == '*';
  const TEdicion& e = Edicion();
  if (hardware) {
    // A combo shows free text only while editable; the file branch undoes this, because the same
    // dialog can serve a device first and a file later.
    C_Img->setEditable(true);
    C_Img->setEnabled(false);
    C_Img->setEditText("* HARDWARE *");
  } else {
    C_Img->setEditable(false);
    C_Img->setEnabled(true);
    const TImagen& im = *nuevo->Hard;
    C_Img->setCurrentIndex(Posicion(e.ListaImagenes, typeid(im)));
  }
  // Keeps the recognised rows as the reference for detecting a change; -1 means that the class is
  // not registered.
  const int img0 = C_Img->currentIndex();
  const TDisco& esquema = *nuevo;
  const int par0 = Posicion(e.ListaDiscos, typeid(esquema));
  C_Par->setCurrentIndex(par0);
  L_Par->clear();
  for (auto& p : nuevo->Particiones) {
    const TSistema& sis = *p;
    const int i = Posicion(e.ListaSistemas, typeid(sis));
    L_Par->addTopLevelItem(new QTreeWidgetItem(
        QStringList{i >= 0 ? Q(e.ListaSistemas[size_t(i)].Nombre) : QString()}));
  }
  const int r = Inter_.Ejecuta(*this);
  if (r == QDialog::Accepted) {
    TEleccion el;
    const int img = C_Img->currentIndex(), par = C_Par->currentIndex();
    // Only a row that differs from the recognised one counts. With img0 at 2, leaving row 2 keeps
    // Imagen null, while picking row 4 stores the class of entry 4.
    if (!hardware && img >= 0 && img != img0) el.Imagen = e.ListaImagenes[size_t(img)].Clase;
    if (par >= 0 && par != par0) el.Esquema = e.ListaDiscos[size_t(par)].Clase;
    if (!el.Vacia()) {
      nuevo.reset();  // its file's lock goes before the file is opened again
      // If this raises, Eleccion keeps its previous value and AntesDeCambiar has not run, so the
      // caller still shows its old disc.
      nuevo = AbridorElegido(Nombre, el);
    }
    Eleccion = el;
    if (AntesDeCambiar) AntesDeCambiar();
    Disco.reset();  // the old model goes before the new one takes its place
    Disco = std::move(nuevo);
  }
  return r;
}
