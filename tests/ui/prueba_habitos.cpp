// The window's everyday habits: sorting by a header, the keys of the panes, the status
// bar, properties with the free space, the open dialog's filters, the version, Qt's
// Spanish texts, remembered settings, Cancel in the progress window, mnemonics, the
// keyboard's context menu and drops on the window.
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include "apoyo_ventana.h"
#include "core/edicion.h"
#include "editions/ediciones.h"
#include "ui/acerca.h"
#include "ui/arranque.h"
#include "ui/espera.h"
#include "ui/interaccion.h"
#include "ui/models/modelo_lista.h"
#include "ui/propiedades.h"

namespace {
// Reads one column as the view would show it, through the model's display data, so the strings
// come in the order now sorted by and not in the file system's. An empty list gives an empty
// result.
QStringList Columna(const TFondo& W, int C) {
  QStringList r;
  for (int f = 0; f < W.Modelo->rowCount(); ++f) r << W.Modelo->index(f, C).data().toString();
  return r;
}
// The label is looked up by object name and must exist, since the result of findChild is used at
// once.
QString Estado(const TFondo& W) { return W.findChild<QLabel*>("Panel2")->text(); }
}  // namespace

// Qt Test calls init and cleanup around each slot, so every test starts with a new window on a new
// example disc and may change both freely.
class PruebaHabitos : public QObject {
  Q_OBJECT

  std::unique_ptr<TVentana> v_;
  // Borrowed: it points at the disc handed to the window in init and must not be used once that
  // disc is closed or replaced.
  TDiscoFalso* d_ = nullptr;
  TFondo& W() { return *v_->W; }
  std::unique_ptr<TEdicionTemporal> ed_;

 private slots:
  void init() {
    // The US locale gives the thousands commas that the expected texts carry, such as 1,474,560.
    // It is set before the window exists.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ed_ = std::make_unique<TEdicionTemporal>(EdicionImgQLEn());
    v_ = std::make_unique<TVentana>();
    v_->Abre([this] {
      auto r = DiscoEjemplo();
      // Last in the file system's order but first by name, and with its single byte between DIR
      // and uno_txt by size, so each sorting moves it.
      r->Sis().Fichero(r->Raiz(), "Aaa_dat", {1}, 40000);
      // The address is taken before the return gives the disc away; the tests then alter the very
      // object the window shows.
      d_ = r.get();
      return r;
    });
  }
  // The window goes before the edition it was built under. Left to the destructor the order would
  // be the reverse, as ed_ is declared after v_.
  void cleanup() {
    v_.reset();
    ed_.reset();
  }

  // Clicks on one header go round three states: ascending, descending, unsorted. Emitting
  // sectionClicked stands for the mouse.
  void ordenaPorCabeceraYVuelveAlOrdenDelSistema() {
    const QStringList fs{"uno_txt", "dos_bas", "DIR", "Aaa_dat"};
    QCOMPARE(Columna(W(), 0), fs);
    W().SeleccionaFilas({1});  // dos_bas: the selection follows its entry
    QHeaderView* h = W().Lista->horizontalHeader();
    emit h->sectionClicked(TModeloLista::colNombre);
    QCOMPARE(Columna(W(), 0), (QStringList{"Aaa_dat", "DIR", "dos_bas", "uno_txt"}));
    // dos_bas moved from row 1 to row 2, yet the selection still yields Hijos[1]: it is tied to
    // the entry and not to the row number.
    QCOMPARE(W().Seleccion(), std::vector<TArchivo*>{d_->Raiz().Hijos[1].get()});
    emit h->sectionClicked(TModeloLista::colNombre);
    QCOMPARE(Columna(W(), 0), (QStringList{"uno_txt", "dos_bas", "DIR", "Aaa_dat"}));
    QVERIFY(h->isSortIndicatorShown());
    emit h->sectionClicked(TModeloLista::colNombre);  // third click: the file system's order
    QCOMPARE(Columna(W(), 0), fs);
    QVERIFY(!h->isSortIndicatorShown());
    // By size the directory (no size) comes first; by date the undated entries.
    emit h->sectionClicked(TModeloLista::colLargo);
    QCOMPARE(Columna(W(), 0), (QStringList{"DIR", "Aaa_dat", "uno_txt", "dos_bas"}));
    // A click on a different column starts ascending again. The two leading entries, dos_bas and
    // DIR, stand in the file system's order.
    emit h->sectionClicked(TModeloLista::colFecha);
    QCOMPARE(Columna(W(), 0), (QStringList{"dos_bas", "DIR", "Aaa_dat", "uno_txt"}));
    // The order stays for the next directory listed.
    v_->Nodo(d_->Raiz().Hijos[2].get());
    QCOMPARE(W().Modelo->ColumnaOrden(), int(TModeloLista::colFecha));
  }

  // A missing date or size must show as an empty cell, not as a zero. The row numbers rely on the
  // unsorted order: 1 is dos_bas, 2 is DIR.
  void fechasVaciasYDirectoriosSinTamano() {
    QCOMPARE(Columna(W(), TModeloLista::colFecha)[1], QString());  // dos_bas has no date
    QCOMPARE(Columna(W(), TModeloLista::colLargo)[2], QString());  // DIR
    QCOMPARE(W().Modelo->index(0, 0).data(Qt::ToolTipRole).toString(), QString("uno_txt"));
    QVERIFY(W().Lista->selectionBehavior() == QAbstractItemView::SelectRows);
  }

  void teclasDeLosPaneles() {
    // Enter opens the directory; Backspace and Alt+Up go back to its parent.
    W().SeleccionaFilas({2});
    // Qt keeps the current index apart from the selection, so both are put on row 2 before Return
    // is pressed.
    W().Lista->setCurrentIndex(W().Modelo->index(2, 0));
    QTest::keyClick(W().Lista, Qt::Key_Return);
    QCOMPARE(W().Modelo->Directorio(), d_->Raiz().Hijos[2].get());
    QTest::keyClick(W().Lista, Qt::Key_Backspace);
    QCOMPARE(W().Modelo->Directorio(), &d_->Raiz());
    // Starts two levels down, in DIR/SUB, and sends the key to the tree, so going up is tried from
    // both panes.
    v_->Nodo(d_->Raiz().Hijos[2]->Hijos[0].get());  // SUB
    QTest::keyClick(W().Arbol, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(W().Modelo->Directorio(), d_->Raiz().Hijos[2].get());
    // Shift+F10 opens the list's context menu.
    QTest::keyClick(W().Lista, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* m = Menu(W(), "MenuLista");
    // Keeps the event loop turning until the menu shows or the wait runs out, as the popup need
    // not be up when keyClick returns.
    QTRY_VERIFY(m->isVisible());
    m->close();
  }

  void barraDeEstadoYPropiedades() {
    // These fields change behind the window's back; the selection made next is what brings the
    // status bar up to date.
    d_->Sis().Total = 1474560;
    d_->Sis().Libre = 1024;
    W().SeleccionaFilas({0, 1, 2});
    // DIR counts among the three selected although it has no size to show.
    QCOMPARE(Estado(W()),
             QString("4 entries  ·  3 selected (1,234,572 bytes)  ·  1,024 bytes free"));
    // With nothing selected that part of the text disappears; it does not read "0 selected".
    W().SeleccionaFilas({});
    QCOMPARE(Estado(W()), QString("4 entries  ·  1,024 bytes free"));
    // The partition's properties end with its size and free space.
    QStringList filas;
    // Called in place of running the dialog, while its table still exists. The cast is unchecked,
    // so the action triggered below must open a TPropiedades.
    v_->I.AlEjecutar = [&](QDialog& D) {
      auto* t = static_cast<TPropiedades&>(D).Valores;
      for (int f = 0; f < t->rowCount(); ++f)
        filas << t->item(f, 0)->text() + "=" + t->item(f, 1)->text();
      return int(QDialog::Accepted);
    };
    v_->Nodo(&d_->Sis());
    Act(W(), "Act_P1")->trigger();
    QCOMPARE(filas, (QStringList{"Sistema=Falso", "Size=1,474,560 bytes", "Free=1,024 bytes"}));
  }

  void lasAccionesQueElSistemaNoTieneSeApagan() {
    const std::pair<TOperacion, const char*> casos[] = {{TOperacion::Insertar, "Act_IFich"},
                                                        {TOperacion::Borrar, "Act_Borrar"},
                                                        {TOperacion::Renombrar, "Act_Renombrar"},
                                                        {TOperacion::CrearDir, "Act_Dir"}};
    for (auto [op, accion] : casos) {
      // Each operation is one bit, numbered by its enum value, and just that bit is cleared: a
      // value of 2 would give 0xFB.
      d_->Sis().Operaciones = uint8_t(0xFF & ~(1 << int(op)));
      // Going to DIR and back lists the partition anew with the changed mask. Row 0 is then
      // selected because deleting and renaming need an entry to act on.
      v_->Nodo(d_->Raiz().Hijos[2].get());
      v_->Nodo(&d_->Sis());
      W().SeleccionaFilas({0});
      QVERIFY2(!Act(W(), accion)->isEnabled(), accion);
      // The other three must stay enabled, or a window that switched everything off would pass.
      for (auto [otra, nombre] : casos)
        if (otra != op) QVERIFY2(Act(W(), nombre)->isEnabled(), nombre);
    }
    // F2 does nothing where the file system cannot rename.
    d_->Sis().Operaciones = uint8_t(0xFF & ~(1 << int(TOperacion::Renombrar)));
    W().SeleccionaFilas({1});
    v_->I.Visto.clear();
    QTest::keyClick(W().Lista, Qt::Key_F2);
    // An empty record means that neither a name box nor an error appeared.
    QCOMPARE(v_->I.Visto, QStringList{});
  }

  void preguntasYMensajes() {
    // Deleting names the entry or the count, and No (the default answer) keeps them.
    W().SeleccionaFilas({0, 1});
    Act(W(), "Act_Borrar")->trigger();
    QCOMPARE(v_->I.Visto, QStringList{"Pregunta: Delete these 2 items?"});
    QCOMPARE(W().Modelo->rowCount(), 4);
    // A file no application takes says so.
    v_->I.Visto.clear();
    v_->I.AbreBien = false;
    W().DobleClicLista(0);
    QCOMPARE(v_->I.Visto,
             QStringList{"Informa: No application is associated with this type of file."});
  }

  void elProgresoSeCancelaEntreFicheros() {
    TArchivo& dir = d_->Sis().Dir(d_->Raiz(), "MUCHOS");
    for (int i = 0; i < 60; ++i)
      d_->Sis().Fichero(dir, 'f' + std::to_string(i), std::vector<uint8_t>(3000, uint8_t(i)));
    // The directory was added directly to the disc, so the list is filled again; unsorted, MUCHOS
    // is its last row.
    W().RellenaLista(NodoDe(W().Arbol->currentItem()));
    W().SeleccionaFilas({W().Modelo->rowCount() - 1});
    QTemporaryDir tmp;
    v_->I.Carpeta = tmp.path();
    // Cancel as soon as the progress window lets events through.
    bool boton = false;
    // Queued before the trigger, which returns only when the extraction has ended; the timer can
    // fire only from the events handled during the copy.
    QTimer::singleShot(0, W().Espera, [this, &boton] {
      // Noted before the click, since the window is hidden by the time the checks below run.
      boton = W().Espera->Cancelar->isVisible();
      W().Espera->Cancelar->click();
    });
    Act(W(), "Act_EFich")->trigger();
    QVERIFY(!W().Espera->isVisible());
    const QFileInfoList hechos = QDir(tmp.path() + "/MUCHOS").entryInfoList(QDir::Files);
    QVERIFY2(hechos.size() < 60, qPrintable(QString::number(hechos.size())));
    for (const QFileInfo& f : hechos) QCOMPARE(f.size(), qint64(3000));  // never half a file
    QVERIFY(v_->I.Errores().isEmpty());
    // With no file extracted the loop above checks nothing, so this shows that the timer did run
    // and found the button visible.
    QVERIFY(boton);
  }

  void cerrarElProgresoEsCancelarYLaVentanaEspera() {
    // Esc and the close button of the progress window, and closing the main window,
    // while directories are deleted: each one cancels, the progress window stays up (so
    // the main window takes no input) until the deletion stops, the window stays open,
    // and the tree never shows a directory that is gone.
    W().show();
    // Compares the tree under the current item with the disc's root: first the number of
    // directories, then each node's object. The node's pointer is only compared and never
    // followed, because a stale one would lead to a directory already destroyed.
    auto coherente = [this] {
      QTreeWidgetItem* actual = W().Arbol->currentItem();
      int dirs = 0;
      for (auto& h : d_->Raiz().Hijos) dirs += h->EsDir();
      if (!actual || actual->childCount() != dirs) return false;
      for (int i = 0; i < actual->childCount(); ++i) {
        const void* o = NodoDe(actual->child(i)).Objeto;
        bool esta = false;
        for (auto& h : d_->Raiz().Hijos) esta = esta || h.get() == o;
        if (!esta) return false;
      }
      return true;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> formas = {
        {"Esc", [this] { QTest::keyClick(W().Espera, Qt::Key_Escape); }},
        {"cerrar el progreso", [this] { W().Espera->close(); }},
        {"cerrar la ventana", [this] { W().close(); }}};
    for (const auto& f : formas) {
      const char* nombre = f.first;
      const std::function<void()>& forma = f.second;
      // The counter runs on through the three rounds, so each round measures from its own start.
      const int antes = d_->Sis().Borrados;
      const int filas = W().Modelo->rowCount();
      // A cancelled round leaves directories behind; the prefix taken from the round's name keeps
      // the new ones apart from them.
      for (int i = 0; i < 30; ++i) d_->Sis().Dir(d_->Raiz(), nombre + std::to_string(i));
      W().RellenaArbol(true);
      std::vector<int> sel;
      // The new directories follow the rows already there: with 4 rows before, they take rows 4 to
      // 33.
      for (int i = 0; i < 30; ++i) sel.push_back(filas + i);
      W().SeleccionaFilas(sel);
      bool hecho = false, siguio = false, siempre = true;
      QTimer t;
      // A zero timer fires whenever the deletion handles events. Each tick checks the tree, and
      // the first one after a directory has gone performs the cancelling gesture.
      connect(&t, &QTimer::timeout, [&] {
        siempre = siempre && coherente();
        if (hecho || d_->Sis().Borrados == antes) return;  // once some are gone
        // Set before the gesture, so that a tick arriving during it cannot repeat it.
        hecho = true;
        forma();
        // Read straight after the gesture, while the deletion is still on the stack: both windows
        // must still be up.
        siguio = W().Espera->isVisible() && W().isVisible();
      });
      t.start(0);
      v_->I.Respuestas = {true};
      Act(W(), "Act_Borrar")->trigger();
      t.stop();
      QVERIFY2(hecho && siguio, nombre);
      QVERIFY2(siempre && coherente(), nombre);
      const int borrados = d_->Sis().Borrados - antes;
      // Both bounds matter: 0 would mean nothing was deleted before the stop, 30 that the cancel
      // had no effect.
      QVERIFY2(borrados > 0 && borrados < 30, qPrintable(QString::number(borrados)));
      QCOMPARE(W().Modelo->rowCount(), int(d_->Raiz().Hijos.size()));
      QVERIFY(!W().Espera->isVisible());
      QVERIFY(W().isVisible());
      QVERIFY(v_->I.Errores().isEmpty());
    }
    // An operation that cannot stop keeps its progress window through Esc.
    W().Espera->Inicio("x", 10);
    QTest::keyClick(W().Espera, Qt::Key_Escape);
    W().Espera->close();
    QVERIFY(W().Espera->isVisible());
    QVERIFY(!W().Espera->Cancelado());
    // Ends the operation begun by Inicio, which neither Esc nor close could end.
    W().Espera->Final();
  }

  void unaImagenSoltadaFueraDeLaListaSeAbre() {
    QStringList abiertos;
    // Takes the place of the real opening, so the path dropped need not exist; it records the name
    // and supplies an example disc.
    W().Imagenes->Abridor = [&](const std::string& n) {
      abiertos << QString::fromStdString(n);
      return DiscoEjemplo();
    };
    QMimeData m;
    m.setUrls({QUrl::fromLocalFile("/tmp/otra.img")});
    W().resize(800, 600);
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    // Over the list a drop is the list's (an insertion), never an opening.
    const QPoint lista = W().Lista->mapTo(&W(), QPoint(5, 5));
    QDragEnterEvent entraEnLista(lista, Qt::CopyAction | Qt::LinkAction, &m, Qt::LeftButton,
                                 Qt::NoModifier);
    QCoreApplication::sendEvent(&W(), &entraEnLista);
    QVERIFY(!entraEnLista.isAccepted());
    // On the status bar: opened.
    const QPoint abajo(10, W().height() - 5);
    QDragEnterEvent entra(abajo, Qt::CopyAction | Qt::LinkAction, &m, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&W(), &entra);
    QVERIFY(entra.isAccepted());
    QDropEvent suelta(abajo, Qt::CopyAction | Qt::LinkAction, &m, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&W(), &suelta);
    // Waits, as the opening may come after the drop event has returned.
    QTRY_COMPARE(abiertos, QStringList{"/tmp/otra.img"});
  }
};

// Edition-wide things that need no open disc.
class PruebaEdiciones : public QObject {
  Q_OBJECT

 private slots:
  void filtrosDelDialogoDeApertura() {
    {
      // The inner block ends this edition before the next one is put in place.
      TEdicionTemporal g(EdicionImgQLEn());
      const QStringList f = FiltrosImagen();
      // Just the 12 characters before the patterns are compared, as the patterns depend on the
      // edition.
      QCOMPARE(f.first().left(12), QString("Disk images "));
      QVERIFY(f.join(' ').contains("*.zip"));
      QVERIFY(!f.join(' ').contains("*.vhd"));
      QCOMPARE(f.last(), QString("All files (*)"));
    }
    TEdicionTemporal g(EdicionImg());
    const QString f = FiltrosImagen().join(' ');
    QVERIFY(f.contains("*.vhd") && f.contains("*.VHD") && f.contains("*.epl"));
    QVERIFY(!f.contains("*.zip"));
  }

  void elCuadroDeNombreSeleccionaElNombreSinExtension() {
    // The real box: the name without its extension selected, the box as wide as its title.
    TInteraccionQt q;
    QString seleccion;
    int ancho = 0;
    // PideTexto blocks in the box's own event loop, so the timer that inspects and accepts it is
    // started first.
    QTimer::singleShot(100, [&] {
      if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
        seleccion = d->findChild<QLineEdit*>()->selectedText();
        // What the box has to spare beyond the title's text; above zero means that the title fits.
        ancho = d->width() - d->fontMetrics().horizontalAdvance(d->windowTitle());
        d->accept();
      }
    });
    const QString titulo = "Un título bastante largo para un cuadro de una sola línea";
    const auto r = q.PideTexto(nullptr, titulo, "Nombre:", "informe.final.txt");
    // Accepted untouched, the box returns the whole name. A cancelled one would give an empty
    // string here and fail.
    QCOMPARE(r.value_or(QString()), QString("informe.final.txt"));
    QCOMPARE(seleccion, QString("informe.final"));
    QVERIFY2(ancho > 0, qPrintable(QString::number(ancho)));
  }

  void acercaMuestraLaVersion() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    QString version;
    v.I.AlEjecutar = [&](QDialog& D) {
      version = static_cast<TAcerca&>(D).Version->text();
      return int(QDialog::Accepted);
    };
    Act(*v.W, "Act_Acerca")->trigger();
    QCOMPARE(version, "Version " + VersionPrograma());
    QVERIFY(QRegularExpression("^\\d+\\.\\d+").match(VersionPrograma()).hasMatch());
    QVERIFY(v.W->Log().startsWith("Sectorama v" + VersionPrograma()));
  }

  void lasEdicionesEspanolasHablanEspanolEnLasCajasDeQt() {
    if (!CargaTraduccionesQt())
      QSKIP("Qt's translations are not installed (qt6-translations-l10n)");
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancelar"));
    // The translators hang from the application, so they would outlive this test and turn Qt's
    // texts Spanish for later ones. findChildren returns its own list, which deleting does not
    // disturb.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
  }

  void menusConMnemonicosPropios() {
    for (const TEdicion* e : {&EdicionImg(), &EdicionImgQLEn()}) {
      TEdicionTemporal g(*e);
      TVentana v;
      // The menu bar and each menu form a group of their own; a letter may serve again in another
      // group.
      QList<QList<QAction*>> grupos{v.W->menuBar()->actions()};
      for (QMenu* m : v.W->findChildren<QMenu*>()) grupos << m->actions();
      for (const auto& g : grupos) {
        QStringList letras;
        for (QAction* a : g) {
          if (a->isSeparator() || a->text().isEmpty()) continue;
          const int y = a->text().indexOf('&');
          QVERIFY2(y >= 0, qPrintable(a->text()));
          // Lower case, because Alt ignores case: "&Abrir" and "&acerca" would both claim "a".
          const QString l = a->text().mid(y + 1, 1).toLower();
          QVERIFY2(!letras.contains(l), qPrintable(a->text()));
          letras << l;
        }
      }
    }
  }

  void laVentanaRecuerdaSuTamanoYLasColumnas() {
    {
      // This window is closed and destroyed before the second is built, which can therefore know
      // the size and width only from the stored settings.
      TVentana v;
      v.W->resize(640, 480);
      v.W->Lista->setColumnWidth(TModeloLista::colNombre, 333);
      v.W->close();
    }
    TVentana v;
    QCOMPARE(v.W->size(), QSize(640, 480));
    QCOMPARE(v.W->Lista->columnWidth(TModeloLista::colNombre), 333);
    RecuerdaCarpeta("extraer", QDir::tempPath());
    QCOMPARE(CarpetaRecordada("extraer"), QDir::tempPath());
    // A key never stored falls back to the home folder.
    QCOMPARE(CarpetaRecordada("insertar"), QDir::homePath());
    // Clears what this test stored, so that later windows start from the defaults.
    QSettings().clear();
  }
};

int main(int argc, char** argv) {
  PreparaPrueba();
  QApplication app(argc, argv);
  PruebaHabitos a;
  PruebaEdiciones b;
  // The plain | evaluates both sides, so each class runs even if the other fails, and the exit
  // code is 0 only when both pass.
  return QTest::qExec(&a, argc, argv) | QTest::qExec(&b, argc, argv);
}
#include "prueba_habitos.moc"
