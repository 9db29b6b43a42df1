// The main window: enabled states, the tree, the list's formats, opening and its
// failures, properties, About, header options, read-only and privilege refusals.
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "apoyo_ventana.h"
#include "core/edicion.h"
#include "core/opciones.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "ui/acerca.h"
#include "ui/espera.h"
#include "ui/guardia.h"
#include "ui/iconos.h"
#include "ui/models/modelo_lista.h"
#include "ui/propiedades.h"
#include "ui/vistas.h"

namespace {
// Indexes 0, 1 and 2 are the values used in the data rows and loops below. Any value other than 0
// or 1 gives the last one, EdicionImgQLEn, so a new edition needs its own branch here. Tests also
// compare the index with 2 to pick English texts, so the numbering must stay.
const TEdicion& EdicionDe(int I) {
  return I == 0 ? EdicionImg() : I == 1 ? EdicionImgQL() : EdicionImgQLEn();
}

// An empty result can mean a blank cell or no value at all, which is why the tests check rowCount
// as well before they rely on an empty cell.
QString Celda(const QAbstractItemModel& M, int F, int C) { return M.index(F, C).data().toString(); }

// A host raw image of N zero bytes.
QString ImagenCruda(const QTemporaryDir& D, qint64 N, const QString& Nombre = "cruda.img") {
  // The file lives inside D, so the caller has to keep the QTemporaryDir alive for as long as the
  // window may read the image.
  const QString r = D.path() + "/" + Nombre;
  EscribeHost(r.toStdString(), std::vector<uint8_t>(size_t(N)));
  return r;
}
}  // namespace

// Qt Test runs each private slot as a test, except init and the _data slots, which supply rows to
// the test of the same name. Each test builds its own edition and window, so the default locale is
// the one piece of state that can pass from one test to the next.
class PruebaVentana : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function and data row. formatoDeTamanosYFechas leaves
  // Spanish as the default locale, and without this reset the result of later tests would depend
  // on their order.
  void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void estadosIniciales_data() {
    QTest::addColumn<int>("edicion");
    QTest::newRow("img") << 0;
    QTest::newRow("img-ql") << 1;
    QTest::newRow("img-ql-en") << 2;
  }
  void estadosIniciales() {
    QFETCH(int, edicion);
    const TEdicion& e = EdicionDe(edicion);
    // Declared before the window so that the edition is in force while the window is built, and,
    // since locals are destroyed in reverse order, until after the window has gone. The other
    // tests keep the same order.
    TEdicionTemporal g(e);
    TVentana v;
    TFondo& w = *v.W;
    // Whatever needs a disc or a selection starts disabled, while the two actions that read from a
    // source start enabled even with no privileges: the refusal comes when they are triggered.
    QVERIFY(!Act(w, "Act_P1")->isEnabled());
    QVERIFY(!Act(w, "Act_P2")->isEnabled());
    QVERIFY(!Act(w, "Act_NImg")->isEnabled());
    QVERIFY(!Act(w, "Act_EDsk")->isEnabled());
    QVERIFY(Act(w, "Act_ADsk")->isEnabled());
    QVERIFY(Act(w, "Act_LDsk")->isEnabled());
    QCOMPARE(w.Arbol->topLevelItemCount(), 0);
    QCOMPARE(w.Modelo->rowCount(), 0);
    QCOMPARE(w.Panel1(), QString());
    QVERIFY(!Menu(w, "MenuBajoNivel")->menuAction()->isVisible());
    QVERIFY(!Act(w, "Act_CabAmsDos")->isVisible());
    QVERIFY(!Act(w, "Act_CabPlus3")->isVisible());
    QVERIFY(Act(w, "Act_CabQL")->isVisible());
    QVERIFY(Act(w, "Act_CabNinguna")->isChecked());
    QVERIFY(w.Logs->isHidden());
    // The check mark and the option are separate pieces of state, so both are compared with the
    // edition's initial value.
    QCOMPARE(Act(w, "Act_Extraer")->isChecked(), e.ExtraerCabInicial);
    QCOMPARE(w.Opciones.ExtraerCab, e.ExtraerCabInicial);
    QCOMPARE(w.Opciones.TipoCab, TTipoCab::Ninguna);
    // Every edition has the entry actions in the list's context menu, disabled at start.
    const QList<QAction*> entradas{Act(w, "Act_EFich"), Act(w, "Act_IFich"),
                                   Act(w, "Act_Renombrar"), Act(w, "Act_Borrar")};
    // The pointer is tested first, so a missing action fails the check instead of being
    // dereferenced.
    for (QAction* a : entradas) QVERIFY(a && !a->isEnabled());
    QVERIFY(!Act(w, "Act_Dir")->isEnabled());
    QList<QAction*> menu = Menu(w, "MenuLista")->actions();
    // actions() returns a copy, so removing separators here leaves the menu untouched. What
    // remains is compared in order: properties, the four entry actions, then Act_Dir.
    menu.removeIf([](QAction* a) { return a->isSeparator(); });
    QCOMPARE(menu, QList<QAction*>{Act(w, "Act_P2")} + entradas + QList{Act(w, "Act_Dir")});
    // actions() counts separators and submenus too, so adding either to this menu changes the
    // expected number.
    QCOMPARE(Menu(w, "MenuArchivo")->actions().size(), e.EsQL ? 7 : 4);
    QCOMPARE(Menu(w, "MenuArbol")->actions(), QList<QAction*>{Act(w, "Act_P1")});
    QCOMPARE(w.windowTitle(), QString("Sectorama"));
    // The start-up notices, in their order.
    QVERIFY(!w.Priv);
    // The whole log is compared, not just its start, so one extra line written at start-up makes
    // this fail.
    QCOMPARE(w.Log().split('\n'),
             (QStringList{"Sectorama v1.0",
                          e.Ingles ? "There is no administrative privileges"
                                   : "No hay privilegios de administrador",
                          e.Ingles ? "Can't find FdRawCmd requiered version"
                                   : "No se encuentra la versión requerida de FdRawCmd"}));
    QCOMPARE(Menu(w, "MenuArchivo")->title(), QString(e.Ingles ? "&File" : "&Archivo"));
    // The private temporary folder: owner only, gone with the window.
    const QString tmp = w.Temporal();
    // The mode is read through stat because the test needs the exact bits. Masking with 0777 drops
    // the file type bits and leaves the permissions, 0700 here.
    struct stat st {};
    QCOMPARE(stat(tmp.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    // Destroys the window, so w must not be used after this line. The folder's path was copied
    // into tmp beforehand for the check that follows.
    v.W.reset();
    QVERIFY(!QFileInfo::exists(tmp));
  }

  void arbolAnidadoYHabilitacion() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    TDiscoFalso* d = nullptr;
    // The builder keeps a plain pointer before it hands the disc over. The window owns the disc
    // from then on, and d is valid only while that disc stays open.
    v.Abre([&] {
      auto r = DiscoEjemplo();
      d = r.get();
      return r;
    });
    QCOMPARE(w.DiscoActual.get(), static_cast<TDisco*>(d));
    // Each level is indented by two spaces. The tree holds directories only: uno_txt and dos_bas
    // appear in the list but not here.
    QCOMPARE(w.TextoArbol(), QString("Disc\n  Partition 1\n    DIR\n      SUB\n"));
    // itemBelow skips the children of a collapsed node, but the collapsed node itself is still
    // visited, and it fails the check because it has children and is not expanded.
    for (QTreeWidgetItem* n = v.Raiz(); n; n = w.Arbol->itemBelow(n))
      QVERIFY(n->childCount() == 0 || n->isExpanded());
    // Opened: the first partition is selected and its root listed.
    QCOMPARE(NodoDe(w.Arbol->currentItem()).Objeto, static_cast<void*>(&d->Sis()));
    QCOMPARE(w.Modelo->rowCount(), 3);
    QCOMPARE(w.windowTitle(), QString("Sectorama - falso.img"));
    QCOMPARE(w.Panel1(), QString("RW"));
    QVERIFY(Act(w, "Act_EDsk")->isEnabled());
    QVERIFY(Act(w, "Act_P1")->isEnabled());

    v.Nodo(&d->Sis());
    QVERIFY(Act(w, "Act_P1")->isEnabled());
    QVERIFY(Act(w, "Act_Dir")->isEnabled());
    QVERIFY(Act(w, "Act_IFich")->isEnabled());
    QCOMPARE(w.Modelo->rowCount(), 3);
    QCOMPARE(Celda(*w.Modelo, 0, 0), QString("uno_txt"));  // file-system order, no sorting
    QCOMPARE(Celda(*w.Modelo, 1, 0), QString("dos_bas"));
    QCOMPARE(Celda(*w.Modelo, 2, 0), QString("DIR"));
    QCOMPARE(Celda(*w.Modelo, 2, 1), QString());  // a directory has no size here
    QCOMPARE(w.Modelo->headerData(1, Qt::Horizontal).toString(), QString("Size"));

    // Properties need exactly one entry, while deletion accepts several: with rows 0 and 2
    // selected Act_P2 goes off and Act_Borrar stays on.
    w.SeleccionaFilas({0});
    QVERIFY(Act(w, "Act_P2")->isEnabled());
    QVERIFY(Act(w, "Act_Borrar")->isEnabled());
    QVERIFY(Act(w, "Act_EFich")->isEnabled());
    w.SeleccionaFilas({0, 2});
    QVERIFY(!Act(w, "Act_P2")->isEnabled());
    QVERIFY(Act(w, "Act_Borrar")->isEnabled());

    v.Nodo(d);  // the disc node
    // The disc node has no directory of its own, so the list empties and the actions that work on
    // entries go off, while the node's own properties remain available.
    QCOMPARE(w.Modelo->rowCount(), 0);
    QVERIFY(Act(w, "Act_P1")->isEnabled());
    QVERIFY(!Act(w, "Act_Dir")->isEnabled());
    QVERIFY(!Act(w, "Act_IFich")->isEnabled());
    QVERIFY(!Act(w, "Act_Borrar")->isEnabled());
  }

  void abrirUnDisco() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    v.Abre([] { return DiscoEjemplo(); }, "primera.img");
    // Without this the action would stop at the privilege refusal in this edition and never reach
    // the device chooser.
    w.Priv = true;
    // Without a device layer the action says so and leaves the open disc alone.
    w.EligeDsk = nullptr;
    TDisco* antes = w.DiscoActual.get();
    Act(w, "Act_ADsk")->trigger();
    QCOMPARE(v.I.Visto, QStringList{"Informa: Device access is not available"});
    QCOMPARE(w.DiscoActual.get(), antes);
    // With one: the chosen device is opened as "*name", shown as hardware, the caption
    // stays and "Write disc" is off.
    QString pedido, tipo;
    // Starts as true so that the later check for false also proves that the dialog's handler ran.
    bool habilitado = true;
    w.EligeDsk = [] { return std::string("sdz"); };
    w.Imagenes->Abridor = [&](const std::string& n) {
      pedido = QString::fromStdString(n);
      return DiscoEjemplo(false);
    };
    // The handler receives the dialog in place of a user, so the controls can be read while it is
    // up, and its return value becomes the dialog's result. The cast is valid because the action
    // under test runs a TImagenes.
    v.I.AlEjecutar = [&](QDialog& D) {
      auto& im = static_cast<TImagenes&>(D);
      tipo = im.C_Img->currentText();
      habilitado = im.C_Img->isEnabled();
      return int(QDialog::Accepted);
    };
    Act(w, "Act_ADsk")->trigger();
    QCOMPARE(pedido, QString("*sdz"));
    QCOMPARE(tipo, QString("* HARDWARE *"));
    QVERIFY(!habilitado);
    QCOMPARE(w.windowTitle(), QString("Sectorama - primera.img"));
    // RO comes from the false passed to DiscoEjemplo. The sample disc built without an argument
    // shows RW.
    QCOMPARE(w.Panel1(), QString("RO"));
    QVERIFY(!Act(w, "Act_EDsk")->isEnabled());
    QVERIFY(w.DiscoActual.get() != antes);
    // A cancelled chooser ends silently, and the disc that was open stays.
    v.I.Visto.clear();
    antes = w.DiscoActual.get();
    // The return type has to be written out: a lambda whose body only throws would be deduced as
    // returning void and would not fit a chooser that returns a string.
    w.EligeDsk = []() -> std::string { throw EAbortoSilencioso(); };
    Act(w, "Act_ADsk")->trigger();
    QVERIFY(v.I.Visto.isEmpty());
    QCOMPARE(w.DiscoActual.get(), antes);
    QCOMPARE(w.Arbol->topLevelItemCount(), 1);
  }

  void elModeloDeLaListaEsCoherente() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TDiscoFalso* d = nullptr;
    v.Abre([&] {
      auto r = DiscoEjemplo();
      d = r.get();
      return r;
    });
    // The tester checks the model again at each change signal and reports a breach as a test
    // failure. The selections that follow take the model through a full list, the contents of DIR
    // (child 2 of the root) and an empty list. It is declared after the window, so it is destroyed
    // before the model.
    QAbstractItemModelTester t(v.W->Modelo, QAbstractItemModelTester::FailureReportingMode::QtTest);
    v.Nodo(&d->Sis());
    v.Nodo(d->Raiz().Hijos[2].get());
    v.Nodo(d);
    QCOMPARE(v.W->Modelo->rowCount(), 0);
  }

  void formatoDeTamanosYFechas() {
    const QLocale es(QLocale::Spanish, QLocale::Spain), en(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(TModeloLista::TextoLargo(es, 1234567), QString("1.234.567"));
    QCOMPARE(TModeloLista::TextoLargo(en, 1234567), QString("1,234,567"));
    QCOMPARE(TModeloLista::TextoLargo(en, 0), QString("0"));
    // No date (zero) shows nothing; a date without a time the date only; the time
    // follows when there is one.
    QCOMPARE(TModeloLista::TextoFecha(en, 0), QString());
    // Dates are day counts in which 1 is 31 December 1899, so day 0 would be the 30th, but zero is
    // reserved for no date.
    QCOMPARE(TModeloLista::TextoFecha(en, 1),
             en.toString(QDate(1899, 12, 31), QLocale::ShortFormat));
    // 45000 days after 30 December 1899 is 15 March 2023, and the fraction .5 is half a day, hence
    // 12:00:00 below.
    const QString conHora = TModeloLista::TextoFecha(es, 45000.5);
    QVERIFY2(conHora.startsWith(es.toString(QDate(2023, 3, 15), QLocale::ShortFormat) + " "),
             qPrintable(conHora));
    QVERIFY2(conHora.contains("12:00:00"), qPrintable(conHora));
    QVERIFY2(!conHora.contains("()"), qPrintable(conHora));
    // Nonsense dates show as no date.
    QCOMPARE(TModeloLista::TextoFecha(es, 1e300), QString());
    // Converting NaN, or a value as large as 1e300, to an integer is undefined in C++, so such
    // values have to be turned away before any day number is computed.
    QCOMPARE(TModeloLista::TextoFecha(es, std::nan("")), QString());

    // Through the window, in the locale of the moment; a directory has no size in any
    // edition.
    QLocale::setDefault(es);
    // The digit grouping follows the default locale and not the edition: edition 2 has English
    // texts, yet the size must still read 1.234.567.
    for (int ed : {0, 2}) {
      TEdicionTemporal g(EdicionDe(ed));
      TVentana v;
      TDiscoFalso* d = nullptr;
      v.Abre([&] {
        auto r = DiscoEjemplo();
        // The directory is given a nonzero length so that its blank cell proves the size is left
        // out because it is a directory, not because it is zero.
        r->Raiz().Hijos[2]->Long = 2048;
        d = r.get();
        return r;
      });
      v.Nodo(&d->Sis());
      QCOMPARE(Celda(*v.W->Modelo, 1, 1), QString("1.234.567"));
      QCOMPARE(Celda(*v.W->Modelo, 2, 1), QString());
      // The role's value can carry a vertical flag as well, so only the horizontal bit is
      // compared.
      QCOMPARE(v.W->Modelo->index(1, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
               int(Qt::AlignRight));
    }
  }

  void iconosPorExtension() {
    // With true, an underscore can mark the extension, as in prog_bas. The two letters after it in
    // abc_de do not count, and ".ç" is the result for names without an extension. With false the
    // underscore is ordinary text and a dot marks it. The result is in upper case.
    QCOMPARE(ExtensionDe("prog_bas", true), QString(".BAS"));
    QCOMPARE(ExtensionDe("abc_de", true), QString(".ç"));
    QCOMPARE(ExtensionDe("boot", true), QString(".ç"));
    QCOMPARE(ExtensionDe("prog_bas", false), QString(".ç"));
    QCOMPARE(ExtensionDe("foto.jpeg", false), QString(".JPEG"));
    TIconosExt i(true);
    QVERIFY(!i.IconoDe("prog_bas").isNull());
    QVERIFY(!i.IconoDe("otro_bas").isNull());
    QVERIFY(!i.IconoDe("sin").isNull());
    // Three names need two lookups: one for .BAS, shared by prog_bas and otro_bas, and one for the
    // name without an extension.
    QCOMPARE(i.Consultas(), 2);  // the second .BAS came from the cache
  }

  void segundaAperturaCanceladaConservaLaPrimera() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    QTemporaryDir tmp;
    const QString cruda = ImagenCruda(tmp, 737280);
    // The real opening path: a raw image with nothing recognised in it.
    QStringList tipos;
    // Records the image type, the scheme and then one text per partition, so the three strings
    // expected below also prove that a single partition was listed.
    v.I.AlEjecutar = [&](QDialog& D) {
      auto& im = static_cast<TImagenes&>(D);
      tipos << im.C_Img->currentText() << im.C_Par->currentText();
      for (int i = 0; i < im.L_Par->topLevelItemCount(); ++i)
        tipos << im.L_Par->topLevelItem(i)->text(0);
      return int(QDialog::Accepted);
    };
    v.I.Imagen = cruda;
    Act(w, "Act_AImg")->trigger();
    QCOMPARE(tipos, (QStringList{"Raw", "None", "Unknown"}));
    QCOMPARE(w.windowTitle(), QString("Sectorama - cruda.img"));
    TDisco* primero = w.DiscoActual.get();
    QVERIFY(primero);
    const QString arbol = w.TextoArbol();

    bool construido = false;
    v.I.AlEjecutar = [](QDialog&) { return int(QDialog::Rejected); };
    // construido shows that the second disc really was built before the dialog was rejected.
    // Otherwise an opening that never started would pass the checks below just as well.
    v.Abre(
        [&] {
          construido = true;
          return DiscoEjemplo();
        },
        "otra.img");
    QVERIFY(construido);
    QCOMPARE(w.DiscoActual.get(), primero);
    QCOMPARE(w.TextoArbol(), arbol);
    QCOMPARE(w.windowTitle(), QString("Sectorama - cruda.img"));
    QVERIFY(v.I.Errores().isEmpty());

    // The open image itself chosen again: opened anew, not refused for its own lock.
    v.I.AlEjecutar = {};
    // Abre worked with a substitute builder, so the real opener is put back to read the file on
    // the host again. With no handler set, the dialog counts as accepted.
    w.Imagenes->Abridor = &TImagenes::AbreNombre;
    v.I.Imagen = cruda;
    Act(w, "Act_AImg")->trigger();
    QVERIFY2(v.I.Errores().isEmpty(), qPrintable(v.I.Errores().join(", ")));
    QVERIFY(w.DiscoActual);
    QCOMPARE(w.windowTitle(), QString("Sectorama - cruda.img"));
    QCOMPARE(w.Panel1(), QString("RW"));
    // The reopening replaced the disc, so the earlier pointer is no longer usable and is taken
    // afresh.
    primero = w.DiscoActual.get();

    // Cancelling the file dialog changes nothing either.
    v.I.Imagen.clear();
    // An empty file name is how a cancelled file dialog reaches the action.
    Act(w, "Act_AImg")->trigger();
    QCOMPARE(w.DiscoActual.get(), primero);
  }

  void aperturaFallidaConservaElDisco() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    TDiscoFalso* d = nullptr;
    v.Abre([&] {
      auto r = DiscoEjemplo();
      d = r.get();
      return r;
    });
    v.Nodo(&d->Sis());
    QCOMPARE(w.Modelo->rowCount(), 3);
    // The real opener is needed here because the message must carry the operating system's own
    // reason.
    w.Imagenes->Abridor = &TImagenes::AbreNombre;
    v.I.Imagen = "/no/existe.img";
    Act(w, "Act_AImg")->trigger();  // must not throw out of the action
    // The message names the file and the system's reason; the open disc stays.
    const QString msg = "Can't open file: /no/existe.img: No such file or directory";
    QCOMPARE(v.I.Errores(), QStringList{"Error: " + msg});
    QVERIFY(w.Log().endsWith(msg));
    QCOMPARE(w.DiscoActual.get(), static_cast<TDisco*>(d));
    QCOMPARE(w.Arbol->topLevelItemCount(), 1);
    QCOMPARE(w.Modelo->rowCount(), 3);
    QCOMPARE(w.Panel1(), QString("RW"));
    QCOMPARE(w.windowTitle(), QString("Sectorama - falso.img"));
    QVERIFY(Act(w, "Act_IFich")->isEnabled());

    // A dropped file opens the same way; of several only the first.
    QStringList abiertos;
    w.Imagenes->Abridor = [&](const std::string& n) {
      abiertos << QString::fromStdString(n);
      return DiscoEjemplo();
    };
    w.SueltaEnArbol({"/a/uno.img", "/a/dos.img", "/a/tres.img"});
    QCOMPARE(abiertos, QStringList{"/a/uno.img"});
    QCOMPARE(w.windowTitle(), QString("Sectorama - uno.img"));
  }

  void lasEleccionesDelDialogoSeRespetan() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    std::vector<TImagenes::TEleccion> pedidas;
    // This builder is used only when the choice in the dialog differs from what was recognised, so
    // the size of pedidas counts the second builds.
    w.Imagenes->AbridorElegido = [&](const std::string&, const TImagenes::TEleccion& E) {
      pedidas.push_back(E);
      return DiscoEjemplo();
    };
    // Confirmed as recognised: no second build.
    v.Abre([] { return DiscoEjemplo(); });
    QVERIFY(pedidas.empty());
    // Another scheme chosen: the disc is built with it, and F5 keeps that choice.
    v.I.AlEjecutar = [](QDialog& D) {
      static_cast<TImagenes&>(D).C_Par->setCurrentIndex(0);
      return int(QDialog::Accepted);
    };
    v.Abre([] { return DiscoEjemplo(); });
    QCOMPARE(pedidas.size(), size_t(1));
    // Entry 0 of C_Par corresponds to ListaDiscos[0], so reordering either one alone breaks this.
    // Imagen stays unset because only the scheme was changed.
    QCOMPARE(pedidas[0].Esquema, Edicion().ListaDiscos[0].Clase);
    QVERIFY(!pedidas[0].Imagen);
    Act(w, "Act_Refrescar")->trigger();
    QCOMPARE(pedidas.size(), size_t(2));
    QCOMPARE(pedidas[1].Esquema, Edicion().ListaDiscos[0].Clase);
    QVERIFY(w.DiscoActual);
  }

  void registroYSistemasDesconocidos() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    // The log pane is shown and hidden from the Options menu.
    QAction* log = Act(w, "Act_Log");
    QVERIFY(Menu(w, "MenuOpciones")->actions().contains(log));
    QVERIFY(w.Logs->isHidden());
    log->trigger();
    QVERIFY(!w.Logs->isHidden());
    log->trigger();
    QVERIFY(w.Logs->isHidden());
    // A partition of unknown file system offers no writing action.
    struct TDiscoDesconocido : TDiscoFalso {
      // The added partition uses the TSis_No class, which is what makes its file system count as
      // unknown.
      TDiscoDesconocido() : TDiscoFalso(true, 0) { AnadeParticion(TSis_No::Clase, Entero()); }
    };
    v.Abre([] { return std::make_unique<TDiscoDesconocido>(); });
    v.Nodo(w.DiscoActual->Particiones.front().get());
    QVERIFY(Act(w, "Act_P1")->isEnabled());
    QVERIFY(!Act(w, "Act_IFich")->isEnabled());
    QVERIFY(!Act(w, "Act_Dir")->isEnabled());
  }

  void unaAperturaLentaNoCongelaLaVentana() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    // A child widget reports isVisible only if its parents are shown, so without this the progress
    // check could not succeed.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Atomic because the opener runs on a different thread from the one that handles the timer.
    std::atomic<int> aperturas{0};
    w.Imagenes->Abridor = [&](const std::string&) {
      ++aperturas;
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      return DiscoEjemplo();
    };
    int latidos = 0;
    bool progreso = false;
    QTimer latido;
    // The timer can fire only if the window's event loop keeps running during the opening.
    // progreso stays true once the wait widget has been seen, whatever later ticks find. The drop
    // comes on the third tick, about 60 ms in, well inside the 700 ms sleep.
    connect(&latido, &QTimer::timeout, [&] {
      ++latidos;
      progreso = progreso || w.Espera->isVisible();
      // Another action arriving meanwhile (a drop) is not run inside this one.
      if (latidos == 3) w.SueltaEnArbol({"/otra.img"});
    });
    latido.start(20);
    v.I.Imagen = "/lenta.img";
    Act(w, "Act_AImg")->trigger();
    latido.stop();
    // 700 ms at one tick every 20 ms allows about 35 ticks. Asking for more than 10 leaves room
    // for a slow machine, while an opening that blocked the window would give next to none.
    QVERIFY2(latidos > 10, qPrintable(QString::number(latidos)));
    QVERIFY(progreso);
    QVERIFY(!w.Espera->isVisible());
    // The dropped file must not be queued for later either: the opener ran once and the caption
    // names the first image.
    QCOMPARE(aperturas.load(), 1);
    QCOMPARE(w.windowTitle(), QString("Sectorama - lenta.img"));
    QCOMPARE(w.TextoArbol(), QString("Disc\n  Partition 1\n    DIR\n      SUB\n"));
  }

  void propiedadesDeUnaImagenCruda() {
    TEdicionTemporal g(EdicionImg());
    TVentana v;
    TFondo& w = *v.W;
    QTemporaryDir tmp;
    v.I.Imagen = ImagenCruda(tmp, 737280);
    Act(w, "Act_AImg")->trigger();
    QVERIFY(w.DiscoActual);
    QStringList filas;
    v.I.AlEjecutar = [&](QDialog& D) {
      // The same handler serves several dialogs, so the list is cleared to hold only the rows of
      // the latest one.
      filas.clear();
      QTableWidget* t = static_cast<TPropiedades&>(D).Valores;
      // Each row becomes name=value. A section heading has an empty first column, so it reads
      // "=Imagen".
      for (int f = 0; f < t->rowCount(); ++f)
        filas << t->item(f, 0)->text() + "=" + t->item(f, 1)->text();
      // Typing into the grid and pressing OK writes nothing back.
      t->item(0, 1)->setText("cambiado");
      return int(QDialog::Accepted);
    };
    w.SeleccionaNodo(w.DiscoActual.get());
    Act(w, "Act_P1")->trigger();
    QCOMPARE(filas.size(), 11);
    QCOMPARE(filas.mid(0, 5), (QStringList{"=Particiones", "Particion 1=", "Sistema=Nulo",
                                           "=Imagen", "Tipo=Imagen RAW"}));
    const QStringList geo{"Pistas=", "Caras=", "Sectores/Pista=", "Tamaño sector="};
    // Rows 5 to 8 hold the geometry. Only their names are compared, in order, and the values are
    // left free. With the five rows before and the two after, that makes the 11 counted above.
    for (int i = 0; i < 4; ++i) QVERIFY2(filas[5 + i].startsWith(geo[i]), qPrintable(filas[5 + i]));
    QCOMPARE(filas.mid(9), (QStringList{"=Sistema", "Esquema=Nulo"}));
    // Twice in a row: only the second object's rows.
    Act(w, "Act_P1")->trigger();
    QCOMPARE(filas.size(), 11);
    // The previous dialog had this very cell overwritten with "cambiado", so finding the heading
    // again proves that the grid is filled from the disc and not from what was typed.
    QCOMPARE(filas[0], QString("=Particiones"));
    // The partition node's properties.
    w.SeleccionaNodo(w.DiscoActual->Particiones[0].get());
    Act(w, "Act_P1")->trigger();
    QCOMPARE(filas, QStringList{"Sistema=Nulo"});
  }

  void acercaPorEdicion_data() {
    QTest::addColumn<int>("edicion");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("caption");
    QTest::newRow("img") << 0 << "Sectorama (versión QL)"
                         << "Acerca";
    QTest::newRow("img-ql") << 1 << "Sectorama (versión QL)"
                            << "Acerca de...";
    QTest::newRow("img-ql-en") << 2 << "Sectorama (QL)"
                               << "About...";
  }
  void acercaPorEdicion() {
    QFETCH(int, edicion);
    QFETCH(QString, titulo);
    QFETCH(QString, caption);
    TEdicionTemporal g(EdicionDe(edicion));
    TVentana v;
    QString visto, ventana;
    v.I.AlEjecutar = [&](QDialog& D) {
      visto = static_cast<TAcerca&>(D).Titulo->text();
      ventana = D.windowTitle();
      // Emitting the label's signal stands in for a click on the link. The address ends up in the
      // Abiertos list checked below, so no mail program is started.
      emit static_cast<TAcerca&>(D).Enlace->linkActivated("mailto:x@example.org");
      return int(QDialog::Accepted);
    };
    Act(*v.W, "Act_Acerca")->trigger();
    QCOMPARE(visto, titulo);
    QCOMPARE(ventana, caption);
    QCOMPARE(v.I.Abiertos, QList<QUrl>{QUrl("mailto:x@example.org")});
  }

  void opcionesDeCabeceras() {
    TEdicionTemporal g(EdicionImgQL());
    TVentana v;
    // This edition starts with extraction on, and the check guards that starting point: the
    // trigger below toggles, so from off it would turn the option on.
    QVERIFY(v.W->Opciones.ExtraerCab);
    Act(*v.W, "Act_Extraer")->trigger();
    QVERIFY(!v.W->Opciones.ExtraerCab);
    Act(*v.W, "Act_CabQL")->trigger();
    QCOMPARE(v.W->Opciones.TipoCab, TTipoCab::QL);
    // The header types exclude one another: choosing one must clear the mark of the other, since
    // TipoCab holds a single value.
    QVERIFY(!Act(*v.W, "Act_CabNinguna")->isChecked());
    Act(*v.W, "Act_CabNinguna")->trigger();
    QCOMPARE(v.W->Opciones.TipoCab, TTipoCab::Ninguna);
  }

  void soloLecturaRechazaLosCambios() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    TDiscoFalso* d = nullptr;
    v.Abre([&] {
      auto r = DiscoEjemplo(false);
      d = r.get();
      return r;
    });
    QCOMPARE(w.Panel1(), QString("RO"));
    v.Nodo(&d->Sis());
    // Answers are supplied although none should be needed. If a change got past the refusal, it
    // would have what it needs to go through and would show up in the child count below.
    v.I.Respuestas = {true, true};
    v.I.Textos = {QString("X")};
    Act(w, "Act_Dir")->trigger();
    w.SueltaEnLista({"/etc/hostname"});
    w.SeleccionaFilas({0});
    Act(w, "Act_Borrar")->trigger();
    // One notice for each attempt: new directory, dropped file and deletion.
    QCOMPARE(v.I.Visto, QStringList(3, "Informa: Read only filesystem"));
    QCOMPARE(d->Raiz().Hijos.size(), size_t(3));
    QVERIFY(w.Log().count("Read only") == 0);  // a refusal is not an error
  }

  void sinPrivilegiosNoSeAbreElDisco() {
    for (int ed : {1, 2}) {
      TEdicionTemporal g(EdicionDe(ed));
      TVentana v;
      TFondo& w = *v.W;
      v.Abre([] { return DiscoEjemplo(); });
      TDisco* antes = w.DiscoActual.get();
      Act(w, "Act_ADsk")->trigger();
      Act(w, "Act_LDsk")->trigger();
      Act(w, "Act_EDsk")->trigger();
      const QString m =
          ed == 2 ? "Informa: There is no administrative privileges"
                  : "Informa: Para usar esta función hacen falta privilegios administrativos.";
      // Three actions give three identical notices, so none of them goes on to a device or adds a
      // message of its own.
      QCOMPARE(v.I.Visto, QStringList(3, m));
      QCOMPARE(w.DiscoActual.get(), antes);
    }
    // The general edition makes no privilege check; there is no device layer to reach.
    TEdicionTemporal g(EdicionImg());
    TVentana v;
    // Priv is still false here, so getting the device notice instead of the privilege one shows
    // that the check was skipped.
    v.W->EligeDsk = nullptr;
    Act(*v.W, "Act_ADsk")->trigger();
    QCOMPARE(v.I.Visto, QStringList{"Informa: El acceso a dispositivos no está disponible"});
  }

  void elManejadorMuestraYAnotaLosErrores() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    // A silent abort shows nothing: a changing action with no disc open.
    w.Renombra();
    Act(w, "Act_Dir")->trigger();
    QVERIFY(v.I.Visto.isEmpty());
    // A failing write is shown and logged; the name stays what the medium holds.
    TDiscoFalso* d = nullptr;
    v.Abre([&] {
      auto r = DiscoEjemplo();
      d = r.get();
      return r;
    });
    d->Sis().FallaActualiza = true;
    v.Nodo(&d->Sis());
    w.SeleccionaFilas({0});
    v.I.Textos = {QString("nuevo")};
    // The key goes to the list itself, so this also covers the route from F2 to the rename, which
    // takes "nuevo" from the prepared texts.
    QTest::keyClick(w.Lista, Qt::Key_F2);
    QCOMPARE(v.I.Errores(), QStringList{"Error: Disco lleno"});
    QVERIFY(w.Log().endsWith("Disco lleno"));
    // The write fails during the update, after the rename has begun, so both the entry in memory
    // and the list's cell must show the old name.
    QCOMPARE(d->Raiz().Hijos[0]->Nombre, std::string("uno_txt"));
    QCOMPARE(Celda(*w.Modelo, 0, 0), QString("uno_txt"));
    // Whatever is thrown, nothing leaves the guard.
    QVERIFY(!w.Guarda([] { throw 42; }));
    QVERIFY(w.Log().endsWith("Error desconocido"));
  }
};

// The .moc file has to be included after the class because a Q_OBJECT class defined in a source
// file gets its generated code that way.
SECTORAMA_QTEST_MAIN(PruebaVentana)
#include "prueba_ventana.moc"
