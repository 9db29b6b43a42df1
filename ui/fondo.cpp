#include "ui/fondo.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include "core/edicion.h"
#include "core/modelo.h"
#include "core/transferencia.h"
#include "ui/acerca.h"
#include "ui/apertura.h"
#include "ui/bajo_nivel_ui.h"
#include "ui/discos.h"
#include "ui/espera.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/models/modelo_lista.h"
#include "ui/privilegios.h"
#include "ui/propiedades.h"
#include "ui/textos.h"
#include "ui/vistas.h"

namespace {

// Set by the constructor and cleared by the destructor, but only by the window it still points to,
// so the end of an older window leaves a newer one's log connected.
TFondo* g_fondo = nullptr;
// Widgets may be touched only in their own thread, so the line is appended directly when the
// caller runs there and posted to the window otherwise. Without a window it is dropped.
void AlLog(const std::string& L) {
  if (!g_fondo) return;
  if (QThread::currentThread() == g_fondo->thread()) {
    g_fondo->AnotaLog(Q(L));
    return;
  }
  // A notice from an image being opened on the worker thread.
  const QString s = Q(L);
  // The lambda owns a converted copy of the text, because L may be gone when the event loop gets
  // to it. The window is tested again for the same reason: time passes between posting and
  // running.
  QMetaObject::invokeMethod(
      g_fondo,
      [s] {
        if (g_fondo) g_fondo->AnotaLog(s);
      },
      Qt::QueuedConnection);
}

}  // namespace

// Inter_ refers to the caller's object or, for null, to one created here and owned by Propia_.
// That needs Propia_ declared before Inter_ in the class: members are initialised in declaration
// order, and the assignment must find Propia_ already constructed.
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
  Lista->horizontalHeader()->setSectionsClickable(true);
  Lista->horizontalHeader()->setSortIndicatorShown(false);
  connect(Lista->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int C) { ClicCabecera(C); });
  Lista->setColumnWidth(TModeloLista::colNombre, 260);
  Lista->setColumnWidth(TModeloLista::colLargo, 110);
  Lista->setColumnWidth(TModeloLista::colFecha, 190);
  Lista->horizontalHeader()->setStretchLastSection(true);
  Lista->setDragEnabled(true);
  Lista->setAcceptDrops(true);
  Lista->setDragDropMode(QAbstractItemView::DragDrop);
  Lista->installEventFilter(this);
  Arbol->installEventFilter(this);
  // An image dropped anywhere else on the window opens it, as on the tree.
  setAcceptDrops(true);

  auto* split = Split_ = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("Split");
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
  Panel2_->setObjectName("Panel2");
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
  // trigger() flips the checkable action, and its toggled handler sets Opciones.ExtraerCab.
  // Clearing Opciones after this would leave the menu ticked with the option off.
  if (Edicion().ExtraerCabInicial) Act_Extraer->trigger();
  // 3. The private temporary folder (0700, unpredictable name, removed at the end).
  if (!Temporal_.isValid()) AnotaLog("No se puede crear la carpeta temporal");
  // 4. Drop targets: files to insert on the list, an image to open on the tree.
  Lista->Destino.Accion = Qt::CopyAction;
  Lista->Destino.Acepta = [this](const QDropEvent& E) {
    if (E.mimeData()->hasFormat(kMimeFilas) || FicherosDe(E.mimeData()).isEmpty()) return false;
    const TNodo n = NodoActual();
    return n.Clase != TNodo::Nada && n.Clase != TNodo::Disco && Puede(TOperacion::Insertar);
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
  AnotaLog("Sectorama v" + VersionPrograma());
  // 7. Raw access to physical disks.
  Priv = SondaPrivilegios();
  if (!Priv) AnotaLog(Tq("No hay privilegios de administrador"));
  // 8. The low-level menu, enabled when the floppy-controller layer answered.
  ConectaBajoNivel(*this);

  // Selection changes use Guarda and not Accion. VeAlPadre, for one, moves the selection from
  // inside an action, and Accion would drop the nested call and leave the list showing the old
  // directory.
  connect(Arbol, &QTreeWidget::itemSelectionChanged, this,
          [this] { Guarda([&] { CambiaArbol(); }); });
  // This connection has to follow setModel, which gives the view a new selection model.
  connect(Lista->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { Guarda([&] { CambiaLista(); }); });
  // A model reset clears the selection without emitting selectionChanged, so the actions and
  // counts are brought up to date from the reset itself.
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
    // On a screen with 1024 by 600 available, the window becomes 921 by 540; from 1112 by 756 up
    // it keeps 1000 by 680.
    const QRect r = s->availableGeometry();
    resize(std::min(1000, r.width() * 9 / 10), std::min(680, r.height() * 9 / 10));
    move(r.center() - rect().center());
  }
  // Saved geometry and column widths must come after the defaults above, or those would overwrite
  // them.
  LeeAjustes();

  // The other forms, created once, in order.
  InstalaDispositivos(*this, Inter_);
  Imagenes = new TImagenes(this, Inter_);
  Propiedades = new TPropiedades(this, Inter_);
  Espera = new TEspera(this);
  Imagenes->Espera = Espera;
  AcercaF = new TAcerca(this, Inter_);
}

// The log hook is removed first, so that notices raised during the teardown do not reach a window
// being destroyed. Then the panes let go of the model objects before the disc they belong to goes.
TFondo::~TFondo() {
  if (g_fondo == this) {
    PonRegistro(nullptr);
    g_fondo = nullptr;
  }
  LiberaPaneles();
  DiscoActual.reset();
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
  if (!DiscoActual->Hard->RW()) {
    Inter_.Informa(this, Tq("Este sistema es de sólo lectura."));
    AbortoSilencioso();
  }
  // Another program wrote to the image since it was opened: the window's picture of it
  // is out of date, and writing would destroy those changes.
  CompruebaSinCambios(*DiscoActual);
}

void TFondo::CompruebaVigente() {
  if (!DiscoActual || !CambiadaFuera(*DiscoActual)) return;
  if (Inter_.Pregunta(this, Tq("La imagen ha cambiado desde que se abrió y lo que muestra la "
                               "ventana ya no es lo que contiene. ¿Desea volver a leerla?")))
    AccionRefrescar();
  AbortoSilencioso();  // the entries chosen belong to the picture read before
}

TNodo TFondo::NodoActual() const {
  const auto sel = Arbol->selectedItems();
  return sel.isEmpty() ? TNodo{} : NodoDe(sel.first());
}

TArchivo* TFondo::Destino() const { return NodoActual().Directorio(); }

// KeepSel remembers the selected object by its address, so it works only if the refill shows the
// same model objects. After a reopening they are new, and a TVista with paths is used instead.
void TFondo::RellenaArbol(bool KeepSel) {
  const void* antes = KeepSel ? NodoActual().Objeto : nullptr;
  Arbol->setUpdatesEnabled(false);
  {
    // clear() and the fill could otherwise emit selection changes and run CambiaArbol on a
    // half-built tree. The single call at the end stands in for them.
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

// selectedRows() gives no order to rely on, so the row numbers are sorted: rows picked as 5, 2, 9
// come back as 2, 5, 9. Rows for which the model has no entry are left out.
std::vector<TArchivo*> TFondo::Seleccion() const {
  std::vector<int> filas;
  for (const QModelIndex& i : Lista->selectionModel()->selectedRows()) filas.push_back(i.row());
  std::sort(filas.begin(), filas.end());
  std::vector<TArchivo*> r;
  for (int f : filas)
    if (TArchivo* a = Modelo->Entrada(f)) r.push_back(a);
  return r;
}

// The rows are gathered into one selection, so the list's handler runs once and not per row. The
// ranges span columns 0 to NColumnas - 1, because selectedRows() counts a row only when it is
// selected in full.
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

// Blocking the tree's signals keeps CambiaArbol from running while the items go. Callers that keep
// the window in use must call it themselves afterwards, as CierraDisco does.
void TFondo::LiberaPaneles() {
  Modelo->Vacia();
  const QSignalBlocker b(Arbol);
  Arbol->clear();
}

// The closing CambiaArbol finds no node selected and so disables the tree's actions.
void TFondo::CierraDisco() {
  LiberaPaneles();
  DiscoActual.reset();
  PonPanel({});
  Act_EDsk->setEnabled(false);
  setWindowTitle(Titulo());
  CambiaArbol();
}

// ------------------------------------------------------------------ settings

void TFondo::LeeAjustes() {
  QSettings s;
  if (s.contains("ventana/geometria")) restoreGeometry(s.value("ventana/geometria").toByteArray());
  if (s.contains("ventana/paneles")) Split_->restoreState(s.value("ventana/paneles").toByteArray());
  const QList<QVariant> anchos = s.value("ventana/columnas").toList();
  // The saved list may be shorter or longer than the present columns, hence both bounds. Widths of
  // 8 or less are skipped, including the 0 that toInt() gives for an unreadable value, so a column
  // does not come back too narrow to grab.
  for (int c = 0; c < anchos.size() && c < TModeloLista::NColumnas; ++c)
    if (const int a = anchos[c].toInt(); a > 8) Lista->setColumnWidth(c, a);
}

void TFondo::GuardaAjustes() const {
  QSettings s;
  s.setValue("ventana/geometria", saveGeometry());
  s.setValue("ventana/paneles", Split_->saveState());
  QList<QVariant> anchos;
  for (int c = 0; c < TModeloLista::NColumnas; ++c) anchos << Lista->columnWidth(c);
  s.setValue("ventana/columnas", anchos);
}

void TFondo::closeEvent(QCloseEvent* E) {
  // While an action runs the disc must stay: closing then is a request to cancel it
  // (honoured at its next step when it can stop).
  if (Ocupado_) {
    E->ignore();
    if (Espera && Espera->isVisible()) Espera->PideCancelar();
    return;
  }
  GuardaAjustes();
  QMainWindow::closeEvent(E);
}

// ------------------------------------------------------------------ drops on the window

bool TFondo::SobreLista(const QPoint& P) const {
  // By geometry: a drop the list refused comes up to the window at the list's place.
  return Lista->rect().contains(Lista->mapFrom(this, P));
}

void TFondo::dragEnterEvent(QDragEnterEvent* E) {
  // Over the list a drop inserts (or is refused there): it never opens an image.
  if (SobreLista(E->position().toPoint())) return E->ignore();
  if (!E->mimeData()->hasFormat(kMimeFilas) && !FicherosDe(E->mimeData()).isEmpty()) {
    E->setDropAction(Qt::LinkAction);
    E->accept();
  }
}

void TFondo::dragMoveEvent(QDragMoveEvent* E) {
  // A drag can pass from elsewhere in the window onto the list, so the position is tested on moves
  // as well as on entry. The data is not examined again until dropEvent.
  if (SobreLista(E->position().toPoint())) return E->ignore();
  E->setDropAction(Qt::LinkAction);
  E->accept();
}

void TFondo::dropEvent(QDropEvent* E) {
  const QStringList f = FicherosDe(E->mimeData());
  if (SobreLista(E->position().toPoint()) || E->mimeData()->hasFormat(kMimeFilas) || f.isEmpty())
    return E->ignore();
  E->setDropAction(Qt::LinkAction);
  E->accept();
  QTimer::singleShot(0, this, [this, f] { SueltaEnArbol(f); });
}

// ------------------------------------------------------------------ sorting

void TFondo::ClicCabecera(int Columna) {
  QHeaderView* h = Lista->horizontalHeader();
  // Clicks on column 2 give (2, ascending), (2, descending) and then -1, which means unsorted. A
  // click on a different column starts again with ascending.
  if (Modelo->ColumnaOrden() != Columna) {
    Modelo->Ordena(Columna, Qt::AscendingOrder);
  } else if (Modelo->Orden() == Qt::AscendingOrder) {
    Modelo->Ordena(Columna, Qt::DescendingOrder);
  } else {
    Modelo->Ordena(-1, Qt::AscendingOrder);  // the file system's order again
  }
  h->setSortIndicatorShown(Modelo->ColumnaOrden() >= 0);
  if (Modelo->ColumnaOrden() >= 0) h->setSortIndicator(Columna, Modelo->Orden());
}

// ------------------------------------------------------------------ keys on the panes

void TFondo::VeAlPadre() {
  QTreeWidgetItem* n = Arbol->currentItem();
  if (n && n->parent()) Arbol->setCurrentItem(n->parent());
}

bool TFondo::TeclaPanel(QObject* O, QKeyEvent* K) {
  // Keypad keys carry an extra modifier; without removing it, the keypad's Enter would fail the
  // NoModifier test.
  const auto mods = K->modifiers() & ~Qt::KeypadModifier;
  if (K->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
    // The context menu from the keyboard, beside the current row or node.
    QAbstractItemView* v = O == Lista ? static_cast<QAbstractItemView*>(Lista) : Arbol;
    const QRect r = v->visualRect(v->currentIndex());
    const QPoint p = r.isValid() ? r.bottomLeft() : QPoint(0, 0);
    (O == Lista ? MenuLista : MenuArbol)->popup(v->viewport()->mapToGlobal(p));
    return true;
  }
  if ((K->key() == Qt::Key_Backspace && mods == Qt::NoModifier) ||
      (K->key() == Qt::Key_Up && mods == Qt::AltModifier)) {
    Accion([&] { VeAlPadre(); });
    return true;
  }
  if (O == Lista && (K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) &&
      mods == Qt::NoModifier && Lista->currentIndex().isValid()) {
    DobleClicLista(Lista->currentIndex().row());
    return true;
  }
  return false;
}

// While a list cell is being edited its keys are passed on, so Delete or Backspace do not act on
// entries. Otherwise TeclaPanel gets the first look, and Delete and F2 are tried only for the list
// with rows selected.
bool TFondo::eventFilter(QObject* O, QEvent* E) {
  if ((O == Lista || O == Arbol) && E->type() == QEvent::KeyPress &&
      !(O == Lista && Lista->Editando()) && TeclaPanel(O, static_cast<QKeyEvent*>(E)))
    return true;
  if (O == Lista && E->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(E);
    if (Lista->Editando() || Seleccion().empty()) return false;
    // Delete is used up even when the action is disabled. Borra is run by hand because
    // Act_Borrar's shortcut has widget context.
    if (k->key() == Qt::Key_Delete && k->modifiers() == Qt::NoModifier) {
      Accion([&] {
        if (Act_Borrar->isEnabled()) Borra();
      });
      return true;
    }
    if (k->key() == Qt::Key_F2 && k->modifiers() == Qt::NoModifier) {
      if (Act_Renombrar->isEnabled()) Renombra();
      return true;
    }
  }
  return QMainWindow::eventFilter(O, E);
}
