#include "ui/fondo.h"

#include "ui/bajo_nivel_ui.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/edicion.h"
#include "core/modelo.h"
#include "core/opciones.h"
#include "core/transferencia.h"
#include "ui/acerca.h"
#include "ui/copia_disco.h"
#include "ui/discos.h"
#include "ui/espera.h"
#include "ui/guardia.h"
#include "ui/imagenes.h"
#include "ui/interaccion.h"
#include "ui/models/modelo_lista.h"
#include "ui/privilegios.h"
#include "ui/propiedades.h"
#include "ui/textos.h"
#include "ui/vistas.h"

namespace {

TFondo* g_fondo = nullptr;
void AlLog(const std::string& L) {
  if (!g_fondo) return;
  if (QThread::currentThread() == g_fondo->thread()) {
    g_fondo->AnotaLog(Q(L));
    return;
  }
  // A notice from an image being opened on the worker thread.
  const QString s = Q(L);
  QMetaObject::invokeMethod(
      g_fondo,
      [s] {
        if (g_fondo) g_fondo->AnotaLog(s);
      },
      Qt::QueuedConnection);
}

// Runs a step on every way out of a scope.
struct TAlSalir {
  std::function<void()> F;
  ~TAlSalir() {
    try {
      F();
    } catch (...) {
    }
  }
};

}  // namespace

TFondo::TFondo(TInteraccion* I, QWidget* Padre)
    : QMainWindow(Padre),
      Iconos(Edicion().EsQL),
      Inter_(I ? *I : *(Propia_ = std::make_unique<TInteraccionQt>())),
      Temporal_(QDir::tempPath() + "/sectorama-XXXXXX") {
  setObjectName("Fondo");
  const bool ql = Edicion().EsQL;
  // Panes: tree | list, and the log below them.
  Arbol = new TVistaArbol(this);
  Arbol->setHeaderHidden(true);
  Arbol->setIndentation(19);
  Arbol->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Arbol->setContextMenuPolicy(Qt::CustomContextMenu);
  Arbol->setAcceptDrops(true);
  Arbol->setDragDropMode(QAbstractItemView::DropOnly);
  Lista = new TVistaLista(this);
  Modelo = new TModeloLista(Iconos, !ql, this);
  Lista->setModel(Modelo);
  Lista->setShowGrid(true);
  Lista->setSelectionBehavior(QAbstractItemView::SelectRows);
  Lista->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Lista->setContextMenuPolicy(Qt::CustomContextMenu);
  Lista->setWordWrap(false);
  Lista->verticalHeader()->hide();
  Lista->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QFont fija = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  Lista->setFont(fija);
  Lista->verticalHeader()->setDefaultSectionSize(QFontMetrics(fija).height() + 4);
  Lista->horizontalHeader()->setHighlightSections(false);
  Lista->setColumnWidth(TModeloLista::colNombre, 260);
  Lista->setColumnWidth(TModeloLista::colLargo, 110);
  Lista->setColumnWidth(TModeloLista::colFecha, 190);
  Lista->horizontalHeader()->setStretchLastSection(true);
  Lista->setDragEnabled(true);
  Lista->setAcceptDrops(true);
  Lista->setDragDropMode(QAbstractItemView::DragDrop);
  Lista->installEventFilter(this);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(Arbol);
  split->addWidget(Lista);
  split->setStretchFactor(1, 1);
  split->setSizes({300, 700});
  Logs = new QPlainTextEdit(this);
  Logs->setReadOnly(true);
  SplitLogs = new QSplitter(Qt::Vertical, this);
  SplitLogs->addWidget(split);
  SplitLogs->addWidget(Logs);
  setCentralWidget(SplitLogs);
  Panel1_ = new QLabel(this);
  Panel1_->setMinimumWidth(80);
  Panel2_ = new QLabel(this);
  Panel2_->setMinimumWidth(50);
  statusBar()->addWidget(Panel1_);
  statusBar()->addWidget(Panel2_);

  CreaAcciones();
  CreaMenus();

  // 1. The log and the low-level menu stay hidden; so do the CP/M header kinds.
  Logs->hide();
  MenuBajoNivel->menuAction()->setVisible(false);
  Act_CabAmsDos->setVisible(false);
  Act_CabPlus3->setVisible(false);
  // 2. The edition's start state of "Extract".
  Opciones = {};
  if (Edicion().ExtraerCabInicial) Act_Extraer->trigger();
  // 3. The private temporary folder (0700, unpredictable name, removed at the end).
  if (!Temporal_.isValid()) AnotaLog("No se puede crear la carpeta temporal");
  // 4. Drop targets: files to insert on the list, an image to open on the tree.
  Lista->Destino.Accion = Qt::CopyAction;
  Lista->Destino.Acepta = [this](const QDropEvent& E) {
    if (E.mimeData()->hasFormat(kMimeFilas) || FicherosDe(E.mimeData()).isEmpty()) return false;
    const TNodo n = NodoActual();
    return n.Clase != TNodo::Nada && n.Clase != TNodo::Disco;
  };
  Lista->Destino.Suelta = [this](const QStringList& F) {
    // After the drop returns, so that the drag source is not held by our questions.
    QTimer::singleShot(0, this, [this, F] { SueltaEnLista(F); });
  };
  Lista->Arrastra = [this] { Accion([&] { ArrastraFuera(); }); };
  Arbol->Destino.Accion = Qt::LinkAction;
  Arbol->Destino.Acepta = [](const QDropEvent& E) {
    return !E.mimeData()->hasFormat(kMimeFilas) && !FicherosDe(E.mimeData()).isEmpty();
  };
  Arbol->Destino.Suelta = [this](const QStringList& F) {
    QTimer::singleShot(0, this, [this, F] { SueltaEnArbol(F); });
  };
  // 6. Caption and the first log line; the model's notices go to the log.
  setWindowTitle(Titulo());
  setWindowIcon(IconoPropio(icDisco));
  g_fondo = this;
  PonRegistro(&AlLog);
  AnotaLog("Sectorama v1.0");
  // 7. Raw access to physical disks.
  Priv = SondaPrivilegios();
  if (!Priv) AnotaLog(Tq("No hay privilegios de administrador"));
  // 8. The low-level menu, enabled when the floppy-controller layer answered.
  ConectaBajoNivel(*this);

  connect(Arbol, &QTreeWidget::itemSelectionChanged, this,
          [this] { Guarda([&] { CambiaArbol(); }); });
  connect(Lista->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { Guarda([&] { CambiaLista(); }); });
  connect(Modelo, &QAbstractItemModel::modelReset, this,
          [this] { Guarda([&] { CambiaLista(); }); });
  connect(Arbol, &QTreeWidget::itemDoubleClicked, this, [this] {
    Accion([&] {
      if (Act_P1->isEnabled()) AccionP1();
    });
  });
  connect(Lista, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& I) { DobleClicLista(I.row()); });
  connect(Arbol, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { MenuArbol->popup(Arbol->viewport()->mapToGlobal(P)); });
  connect(Lista, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { MenuLista->popup(Lista->viewport()->mapToGlobal(P)); });

  // 9. Both change events once, with nothing selected.
  CambiaArbol();
  CambiaLista();

  // A size that suits today's screens, centred.
  resize(1000, 680);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect r = s->availableGeometry();
    resize(std::min(1000, r.width() * 9 / 10), std::min(680, r.height() * 9 / 10));
    move(r.center() - rect().center());
  }

  // The other forms, created once, in order.
  InstalaDispositivos(*this, Inter_);
  Imagenes = new TImagenes(this, Inter_);
  Propiedades = new TPropiedades(this, Inter_);
  Espera = new TEspera(this);
  Imagenes->Espera = Espera;
  AcercaF = new TAcerca(this, Inter_);
}

TFondo::~TFondo() {
  if (g_fondo == this) {
    PonRegistro(nullptr);
    g_fondo = nullptr;
  }
  LiberaPaneles();
  DiscoActual.reset();
}

// ------------------------------------------------------------------ actions and menus

void TFondo::Conecta(QAction* A, void (TFondo::*M)()) {
  connect(A, &QAction::triggered, this, [this, M] { Accion([&] { (this->*M)(); }); });
}

void TFondo::Accion(const std::function<void()>& F) {
  // While an action runs, the window takes no input but still handles timers; an
  // action queued meanwhile (a drop) would find the model half-changed: it is dropped.
  if (Ocupado_) return;
  Ocupado_ = true;
  Guarda(F);
  Ocupado_ = false;
}

void TFondo::CreaAcciones() {
  const bool ql = Edicion().EsQL;
  auto nueva = [this](const char* Texto, const QIcon& I = {}) {
    auto* a = new QAction(I, Tq(Texto), this);
    return a;
  };
  Act_NImg = nueva("Nueva imagen", IconoPropio(icNuevaImagen));
  Act_NImg->setEnabled(false);  // no operation in any edition
  Act_AImg = nueva("Abrir imagen", IconoPropio(icAbrirImagen));
  Act_AImg->setShortcut(QKeySequence::Open);
  Conecta(Act_AImg, &TFondo::AccionAbrirImagen);
  Act_Salir = nueva("Salir");
  Act_Salir->setShortcut(QKeySequence::Quit);
  connect(Act_Salir, &QAction::triggered, this, &QWidget::close);
  Act_ADsk = nueva("Abrir disco", IconoPropio(icAbrirDisco));
  Conecta(Act_ADsk, &TFondo::AccionAbrirDisco);
  Act_LDsk = nueva("Leer disco");
  Conecta(Act_LDsk, &TFondo::AccionLeerDisco);
  Act_EDsk = nueva("Escribir disco");
  Act_EDsk->setEnabled(false);
  Conecta(Act_EDsk, &TFondo::AccionEscribirDisco);

  Act_Extraer = nueva("Extraer");
  Act_Extraer->setCheckable(true);
  connect(Act_Extraer, &QAction::toggled, this, [this](bool B) { Opciones.ExtraerCab = B; });
  auto* grupo = new QActionGroup(this);
  auto cab = [&](const char* Texto, TTipoCab Valor) {
    QAction* a = nueva(Texto);
    a->setCheckable(true);
    grupo->addAction(a);
    connect(a, &QAction::triggered, this, [this, Valor] { Opciones.TipoCab = Valor; });
    return a;
  };
  Act_CabNinguna = cab("Ninguna", TTipoCab::Ninguna);
  Act_CabAmsDos = cab("AmsDOS", TTipoCab::AmsDOS);
  Act_CabPlus3 = cab("+3DOS", TTipoCab::Plus3DOS);
  Act_CabQL = cab("QL", TTipoCab::QL);
  Act_CabNinguna->setChecked(true);

  auto* unidades = new QActionGroup(this);
  Act_UnidadA = new QAction("A:", this);
  Act_UnidadB = new QAction("B:", this);
  for (QAction* a : {Act_UnidadA, Act_UnidadB}) {
    a->setCheckable(true);
    unidades->addAction(a);
  }
  Act_UnidadA->setChecked(true);
  Act_Det = nueva("Detectar");
  Act_Est = nueva("Establecer");
  Act_For = nueva("Formatear");
  Act_InfFDC = nueva("Información");
  Act_Acerca = nueva("Acerca de...");
  Conecta(Act_Acerca, &TFondo::AccionAcerca);

  Act_P1 = nueva("Propiedades");
  Conecta(Act_P1, &TFondo::AccionP1);
  Act_P2 = nueva("Propiedades");
  Conecta(Act_P2, &TFondo::AccionP2);
  if (ql) {
    Act_IFich = nueva("Insertar ficheros");
    Act_IFich->setShortcut(Qt::CTRL | Qt::Key_I);
    Conecta(Act_IFich, &TFondo::AccionInsertar);
    Act_EFich = nueva("Extraer ficheros");
    Act_EFich->setShortcut(Qt::CTRL | Qt::Key_E);
    Conecta(Act_EFich, &TFondo::AccionExtraer);
    Act_Borrar = nueva("Borrar");
    Act_Borrar->setShortcut(QKeySequence::Delete);
    Act_Borrar->setShortcutContext(Qt::WidgetShortcut);  // the list's key handler runs it
    Conecta(Act_Borrar, &TFondo::AccionBorrar);
  }
  // Only where the edition's file systems create directories at all.
  if (Edicion().CreaDirectorios) {
    Act_Dir = nueva("Crear directorio", IconoPropio(icCarpetaAbierta));
    Conecta(Act_Dir, &TFondo::AccionCrearDir);
  }
  Act_Refrescar = new QAction(this);
  Act_Refrescar->setShortcut(QKeySequence::Refresh);
  Conecta(Act_Refrescar, &TFondo::AccionRefrescar);
  addAction(Act_Refrescar);
}

void TFondo::CreaMenus() {
  const bool ql = Edicion().EsQL;
  MenuArchivo = menuBar()->addMenu(Tq("Archivo"));
  MenuArchivo->addAction(Act_NImg);
  MenuArchivo->addAction(Act_AImg);
  MenuArchivo->addSeparator();
  if (ql) {
    MenuArchivo->addAction(Act_IFich);
    MenuArchivo->addAction(Act_EFich);
    MenuArchivo->addSeparator();
  }
  MenuArchivo->addAction(Act_Salir);
  MenuDisco = menuBar()->addMenu(Tq("Disco"));
  MenuDisco->addAction(Act_ADsk);
  MenuDisco->addAction(Act_LDsk);
  MenuDisco->addAction(Act_EDsk);
  MenuOpciones = menuBar()->addMenu(Tq("Opciones"));
  MenuCabeceras = MenuOpciones->addMenu(Tq("Cabeceras"));
  MenuCabeceras->addAction(Act_Extraer);
  MenuCabeceras->addSeparator();
  for (QAction* a : {Act_CabNinguna, Act_CabAmsDos, Act_CabPlus3, Act_CabQL})
    MenuCabeceras->addAction(a);
  MenuBajoNivel = menuBar()->addMenu(Tq("Bajo nivel"));
  QMenu* unidad = MenuBajoNivel->addMenu(Tq("Unidad"));
  unidad->addAction(Act_UnidadA);
  unidad->addAction(Act_UnidadB);
  QMenu* formato = MenuBajoNivel->addMenu(Tq("Formato"));
  formato->addAction(Act_Det);
  formato->addAction(Act_Est);
  MenuBajoNivel->addSeparator();
  MenuBajoNivel->addAction(Act_For);
  MenuBajoNivel->addSeparator();
  MenuBajoNivel->addAction(Act_InfFDC);
  MenuAyuda = menuBar()->addMenu(Tq("Ayuda"));
  MenuAyuda->addAction(Act_Acerca);

  MenuArbol = new QMenu(this);
  MenuArbol->addAction(Act_P1);
  MenuLista = new QMenu(this);
  MenuLista->addAction(Act_P2);
  if (ql) MenuLista->addAction(Act_Borrar);
  if (Act_Dir) {
    MenuLista->addSeparator();
    MenuLista->addAction(Act_Dir);
  }
}

// ------------------------------------------------------------------ window operations

void TFondo::AnotaLog(const QString& S) { Logs->appendPlainText(S); }

QString TFondo::Log() const { return Logs->toPlainText(); }

QString TFondo::Panel1() const { return Panel1_->text(); }

void TFondo::PonPanel(const QString& S) { Panel1_->setText(S); }

void TFondo::MuestraError(const QString& Mensaje) {
  AnotaLog(Mensaje);
  Inter_.Error(this, Mensaje);
}

bool TFondo::Guarda(const std::function<void()>& F) {
  return ::Guarda(F, [this](const QString& M) { MuestraError(M); });
}

void TFondo::CompruebaPriv() {
  if (Priv) return;
  Inter_.Informa(this, Tq("Para usar esta función hacen falta privilegios administrativos."));
  AbortoSilencioso();
}

void TFondo::CompruebaRW() {
  if (!DiscoActual) AbortoSilencioso();
  if (!DiscoActual->Hard->RW) {
    Inter_.Informa(this, Tq("Este sistema es de sólo lectura."));
    AbortoSilencioso();
  }
}

TNodo TFondo::NodoActual() const {
  const auto sel = Arbol->selectedItems();
  return sel.isEmpty() ? TNodo{} : NodoDe(sel.first());
}

TArchivo* TFondo::Destino() const { return NodoActual().Directorio(); }

void TFondo::RellenaArbol(bool KeepSel) {
  const void* antes = KeepSel ? NodoActual().Objeto : nullptr;
  Arbol->setUpdatesEnabled(false);
  {
    const QSignalBlocker b(Arbol);
    Arbol->clear();
    Modelo->Vacia();
    if (DiscoActual) LlenaArbol(*Arbol, *DiscoActual);
  }
  Arbol->setUpdatesEnabled(true);
  if (QTreeWidgetItem* n = BuscaNodo(*Arbol, antes)) {
    const QSignalBlocker b(Arbol);
    Arbol->setCurrentItem(n);
  }
  CambiaArbol();
}

void TFondo::RellenaLista(const TNodo& N) {
  Lista->setUpdatesEnabled(false);
  Modelo->Rellena(N.Clase == TNodo::Disco ? nullptr : N.Directorio());
  Lista->setUpdatesEnabled(true);
}

void TFondo::CambiaArbol() {
  const TNodo n = NodoActual();
  Act_P1->setEnabled(n.Clase != TNodo::Nada);
  const bool dir = n.Clase != TNodo::Nada && n.Clase != TNodo::Disco;
  if (Act_Dir) Act_Dir->setEnabled(dir);
  if (Act_IFich) Act_IFich->setEnabled(dir);
  RellenaLista(n);
}

void TFondo::CambiaLista() {
  const size_t n = Lista->selectionModel() ? Lista->selectionModel()->selectedRows().size() : 0;
  Act_P2->setEnabled(Edicion().EsQL ? n == 1 : n >= 1);
  if (Act_Borrar) Act_Borrar->setEnabled(n >= 1);
  if (Act_EFich) Act_EFich->setEnabled(n >= 1);
}

std::vector<TArchivo*> TFondo::Seleccion() const {
  std::vector<int> filas;
  for (const QModelIndex& i : Lista->selectionModel()->selectedRows()) filas.push_back(i.row());
  std::sort(filas.begin(), filas.end());
  std::vector<TArchivo*> r;
  for (int f : filas)
    if (TArchivo* a = Modelo->Entrada(f)) r.push_back(a);
  return r;
}

void TFondo::SeleccionaFilas(const std::vector<int>& Filas) {
  QItemSelection s;
  for (int f : Filas) s.select(Modelo->index(f, 0), Modelo->index(f, TModeloLista::NColumnas - 1));
  Lista->selectionModel()->select(s, QItemSelectionModel::ClearAndSelect);
}

void TFondo::SeleccionaNodo(const void* Objeto) {
  if (QTreeWidgetItem* n = BuscaNodo(*Arbol, Objeto)) Arbol->setCurrentItem(n);
}

QString TFondo::TextoArbol() const {
  QString r;
  std::function<void(QTreeWidgetItem*, int)> uno = [&](QTreeWidgetItem* n, int nivel) {
    r += QString(nivel * 2, ' ') + n->text(0) + '\n';
    for (int i = 0; i < n->childCount(); ++i) uno(n->child(i), nivel + 1);
  };
  for (int i = 0; i < Arbol->topLevelItemCount(); ++i) uno(Arbol->topLevelItem(i), 0);
  return r;
}

void TFondo::LiberaPaneles() {
  Modelo->Vacia();
  const QSignalBlocker b(Arbol);
  Arbol->clear();
}

void TFondo::CierraDisco() {
  LiberaPaneles();
  DiscoActual.reset();
  PonPanel({});
  Act_EDsk->setEnabled(false);
  setWindowTitle(Titulo());
  CambiaArbol();
}

// ------------------------------------------------------------------ opening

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
  LeeDiscoVentana(*this, Inter_);
}

void TFondo::AccionEscribirDisco() {
  if (Edicion().EsQL) CompruebaPriv();
  EscribeDiscoVentana(*this, Inter_);
}

// ------------------------------------------------------------------ file transfer

void TFondo::InsertaArchivos(const QStringList& Ficheros, bool ErrorPorFichero) {
  CompruebaRW();
  if (!Inter_.Pregunta(this, Tq("¿Desea añadir estos ficheros?"))) return;
  TArchivo* dir = Destino();
  if (!dir) AbortoSilencioso();
  // Overwriting deletes entries the list shows: it lists nothing meanwhile.
  bool dirBorrado = false;
  Modelo->Vacia();
  TAlSalir fin{[&] {
    if (dirBorrado)
      RellenaArbol(true);
    else
      RellenaLista(NodoActual());
  }};
  TPreguntasInsercion p;
  p.Sobreescribir = [&](const TArchivo& A) {
    const bool si = Inter_.Pregunta(this, Tq("Ya existe el archivo. ¿Desea sobreescribirlo?"));
    if (si && A.EsDir()) dirBorrado = true;
    return si;
  };
  p.Error = [&](const std::string& Mensaje, const std::string& Motivo) {
    AnotaLog(Q(Mensaje + ": " + Motivo));
    Inter_.Error(this, Q(Mensaje));
  };
  TProgreso pr(*Espera, Tq("Insertando..."), int(Ficheros.size()));
  int i = 0;
  for (const QString& f : Ficheros) {
    pr.Paso(i++);
    try {
      ::InsertaArchivos(*dir, {S(f)}, p, Opciones);
    } catch (const EModelo& e) {
      // A dropped folder or an unreadable file is that file's error only.
      if (!ErrorPorFichero) throw;
      p.Error(Formato(T("El archivo \"%s\" no se pudo añadir"), S(f)), e.what());
    }
  }
}

void TFondo::AccionInsertar() {
  const QStringList f = Inter_.EligeFicheros(this, Tq("Insertar ficheros"));
  if (f.isEmpty()) return;
  InsertaArchivos(f, false);
}

void TFondo::SueltaEnLista(const QStringList& F) {
  Accion([&] { InsertaSoltados(F); });
}

void TFondo::InsertaSoltados(const QStringList& Ficheros) {
  const TNodo n = NodoActual();
  if (n.Clase == TNodo::Nada || n.Clase == TNodo::Disco || Ficheros.isEmpty()) return;
  InsertaArchivos(Ficheros, true);
}

void TFondo::AccionExtraer() {
  const std::vector<TArchivo*> sel = Seleccion();
  if (sel.empty()) return;
  const QString c = Inter_.EligeCarpeta(this, Tq("Elija destino"));
  if (c.isEmpty()) return;
  Extrae(sel, c);
}

void TFondo::Extrae(const std::vector<TArchivo*>& Entradas, const QString& Carpeta) {
  // The progress counts every entry below the selected ones.
  int64_t total = 0;
  std::vector<const TArchivo*> pila(Entradas.begin(), Entradas.end());
  while (!pila.empty()) {
    const TArchivo* a = pila.back();
    pila.pop_back();
    ++total;
    for (auto& h : a->Hijos) pila.push_back(h.get());
  }
  TProgreso pr(*Espera, Tq("Extrayendo..."), int(std::min<int64_t>(total, INT32_MAX)));
  int n = 0;
  for (TArchivo* a : Entradas)
    ExtraeArchivo(S(Carpeta) + "/", *a, Opciones, [&](TArchivo&) { pr.Paso(++n); });
}

namespace {
// A fresh private folder inside the temporary one.
QString Subcarpeta(const QString& Base, const QString& Nombre) {
  const QString r = Base + "/" + Nombre;
  if (mkdir(r.toLocal8Bit().constData(), 0700) != 0 && errno != EEXIST)
    throw ESistema(Formato(T("No se puede crear el directorio \"%s\""), S(r)));
  struct stat st {};
  if (lstat(r.toLocal8Bit().constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw ESistema(Formato(T("No se puede crear el directorio \"%s\""), S(r)));
  return r;
}
}  // namespace

void TFondo::DobleClicLista(int F) {
  Accion([&] { AbreFila(F); });
}

void TFondo::AbreFila(int Fila) {
  TArchivo* a = Modelo->Entrada(Fila);
  if (!a) return;
  switch (a->Tipo()) {
    case TTipoArchivo::Dir: {
      QTreeWidgetItem* actual = Arbol->currentItem();
      if (!actual) return;
      for (int i = 0; i < actual->childCount(); ++i)
        if (NodoDe(actual->child(i)).Objeto == a) {
          Arbol->setCurrentItem(actual->child(i));
          return;
        }
      return;
    }
    case TTipoArchivo::Fichero: {
      if (!Temporal_.isValid()) throw ESistema(T("No se puede crear el fichero"));
      const QString d = Subcarpeta(Temporal(), "abrir");
      ExtraeArchivo(S(d) + "/", *a, Opciones);
      Inter_.Abre(QUrl::fromLocalFile(d + "/" + Q(ComponenteSeguro(a->NombreWin()))));
      return;
    }
    case TTipoArchivo::Otro:
      return;
  }
}

QStringList TFondo::PreparaArrastre() {
  const std::vector<TArchivo*> sel = Seleccion();
  QStringList r;
  if (sel.empty() || !Temporal_.isValid()) return r;
  // Each drag gets its own folder, so a directory dragged twice does not collide.
  const QString d = Subcarpeta(Temporal(), QString("arrastre-%1").arg(++Arrastres_));
  Extrae(sel, d);
  for (TArchivo* a : sel) r.append(d + "/" + Q(ComponenteSeguro(a->NombreWin())));
  return r;
}

void TFondo::ArrastraFuera() {
  const QStringList f = PreparaArrastre();
  if (f.isEmpty()) return;
  auto* m = new QMimeData;
  QList<QUrl> u;
  for (const QString& s : f) u.append(QUrl::fromLocalFile(s));
  m->setUrls(u);
  m->setData(kMimeFilas, QByteArray("1"));
  auto* drag = new QDrag(Lista);
  drag->setMimeData(m);
  drag->exec(Qt::MoveAction);
}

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

// ------------------------------------------------------------------ properties, about

void TFondo::AccionP1() {
  const TNodo n = NodoActual();
  TObjeto* o = n.ComoDisco()     ? static_cast<TObjeto*>(n.ComoDisco())
               : n.ComoSistema() ? static_cast<TObjeto*>(n.ComoSistema())
                                 : static_cast<TObjeto*>(n.ComoEntrada());
  if (o) Propiedades->Muestra(*o);
}

void TFondo::AccionP2() {
  const std::vector<TArchivo*> sel = Seleccion();
  if (!sel.empty()) Propiedades->Muestra(*sel.front());
}

void TFondo::AccionAcerca() { Inter_.Ejecuta(*AcercaF); }

void TFondo::AccionRefrescar() {
  if (DiscoActual) RellenaArbol(true);
}

// ------------------------------------------------------------------ keys on the list

bool TFondo::eventFilter(QObject* O, QEvent* E) {
  if (O == Lista && E->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(E);
    if (Lista->Editando() || Seleccion().empty()) return false;
    if (k->key() == Qt::Key_Delete && k->modifiers() == Qt::NoModifier) {
      Accion([&] {
        if (!Act_Borrar)
          Borra();  // the general edition: the same steps, without the menu entry
        else if (Act_Borrar->isEnabled())
          Borra();
      });
      return true;
    }
    if (k->key() == Qt::Key_F2 && k->modifiers() == Qt::NoModifier) {
      Renombra();
      return true;
    }
  }
  return QMainWindow::eventFilter(O, E);
}
