// File transfer through the window: insertion with the overwrite question, deletion,
// renaming, directory creation, extraction by menu, double click and drag, drops, and
// that no entry name writes outside the chosen or the private folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include "apoyo_ventana.h"
#include "core/edicion.h"
#include "editions/ediciones.h"
#include "ui/espera.h"
#include "ui/models/modelo_lista.h"
#include "ui/vistas.h"

namespace {
QString Celda(const QAbstractItemModel& M, int F, int C = 0) {
  return M.index(F, C).data().toString();
}

QStringList Filas(const TFondo& W) {
  QStringList r;
  for (int i = 0; i < W.Modelo->rowCount(); ++i) r << Celda(*W.Modelo, i);
  return r;
}

// Every path below D, relative, sorted.
QStringList Contenido(const QString& D) {
  QStringList r;
  QDirIterator it(D, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) r << QDir(D).relativeFilePath(it.next());
  r.sort();
  return r;
}

std::vector<uint8_t> Bytes(const char* S) { return {S, S + strlen(S)}; }
}  // namespace

class PruebaTransferencia : public QObject {
  Q_OBJECT

  std::unique_ptr<TEdicionTemporal> ed_;
  std::unique_ptr<TVentana> v_;
  TDiscoFalso* d_ = nullptr;
  TFondo& W() { return *v_->W; }

 private slots:
  void init() {
    ed_ = std::make_unique<TEdicionTemporal>(EdicionImgQLEn());
    v_ = std::make_unique<TVentana>();
    v_->Abre([this] {
      auto r = DiscoEjemplo();
      d_ = r.get();
      return r;
    });
    v_->Nodo(&d_->Sis());
  }
  void cleanup() {
    v_.reset();
    ed_.reset();
  }

  void insertarSobreUnNombreExistente() {
    QTemporaryDir tmp;
    const QString uno = tmp.path() + "/uno_txt", nuevo = tmp.path() + "/nuevo";
    EscribeHost(uno.toStdString(), Bytes("otro contenido"));
    EscribeHost(nuevo.toStdString(), Bytes("n"));
    // No to the overwrite skips that file without an error box; the next file goes in.
    v_->I.Ficheros = {uno, nuevo};
    v_->I.Respuestas = {true, false};
    Act(W(), "Act_IFich")->trigger();
    QCOMPARE(v_->I.Visto,
             (QStringList{"Pregunta: Add this files?", "Pregunta: File exists. Overwrite?"}));
    QCOMPARE(Filas(W()), (QStringList{"uno_txt", "dos_bas", "DIR", "nuevo"}));
    QCOMPARE(d_->Raiz().Hijos[0]->Long, 5);
    // Yes replaces the entry.
    v_->I.Visto.clear();
    v_->I.Ficheros = {uno};
    v_->I.Respuestas = {true, true};
    Act(W(), "Act_IFich")->trigger();
    QVERIFY(v_->I.Errores().isEmpty());
    QCOMPARE(Filas(W()), (QStringList{"dos_bas", "DIR", "nuevo", "uno_txt"}));
    QCOMPARE(d_->Raiz().Hijos[3]->Long, 14);
    QCOMPARE(d_->Sis().Borrados, 1);
    // No to the first question inserts nothing.
    v_->I.Respuestas = {false};
    Act(W(), "Act_IFich")->trigger();
    QCOMPARE(d_->Raiz().Hijos.size(), size_t(4));
  }

  void insertarConUnFicheroQueNoSeAbre() {
    QTemporaryDir tmp;
    const QString bueno = tmp.path() + "/bueno";
    EscribeHost(bueno.toStdString(), Bytes("b"));
    // From the menu an unreadable file ends the insertion with its error and the
    // system's reason, before anything is written.
    v_->I.Ficheros = {bueno, tmp.path() + "/falta"};
    v_->I.Respuestas = {true};
    Act(W(), "Act_IFich")->trigger();
    QCOMPARE(v_->I.Errores(), QStringList{"Error: Can't open file: " + tmp.path() +
                                          "/falta: No such file or directory"});
    QVERIFY(!Filas(W()).contains("bueno"));
  }

  void soltarCarpetasEIlegiblesDaElErrorDeCadaFichero() {
    QTemporaryDir tmp;
    const QString bueno = tmp.path() + "/bueno", carpeta = tmp.path() + "/carpeta";
    EscribeHost(bueno.toStdString(), Bytes("b"));
    QDir().mkdir(carpeta);
    v_->I.Respuestas = {true};
    W().SueltaEnLista({carpeta, tmp.path() + "/falta", bueno});
    QCOMPARE(v_->I.Errores(),
             (QStringList{"Error: File \"" + carpeta + "\" can't be inserted\nCan't open file: " +
                              carpeta + ": Is a directory",
                          "Error: File \"" + tmp.path() +
                              "/falta\" can't be inserted\nCan't open file: " + tmp.path() +
                              "/falta: No such file or directory"}));
    QCOMPARE(Filas(W()).last(), QString("bueno"));

    // The drop target: only copies of host files, only on a node other than the disc,
    // never the rows dragged out of this list.
    auto mime = [](bool Propias) {
      auto* m = new QMimeData;
      m->setUrls({QUrl::fromLocalFile("/etc/hostname")});
      if (Propias) m->setData(kMimeFilas, "1");
      return m;
    };
    auto acepta = [&](QMimeData* M, Qt::DropActions A) {
      QDropEvent e(QPointF(1, 1), A, M, Qt::LeftButton, Qt::NoModifier);
      const bool r = (A & W().Lista->Destino.Accion) && W().Lista->Destino.Acepta(e);
      delete M;
      return r;
    };
    QVERIFY(acepta(mime(false), Qt::CopyAction));
    QVERIFY(!acepta(mime(true), Qt::CopyAction | Qt::MoveAction));
    QVERIFY(!acepta(mime(false), Qt::MoveAction));
    v_->Nodo(d_);
    QVERIFY(!acepta(mime(false), Qt::CopyAction));
    v_->I.Visto.clear();
    W().SueltaEnLista({bueno});
    QVERIFY(v_->I.Visto.isEmpty());
  }

  void muchosFicherosMuestranElProgreso() {
    QTemporaryDir tmp;
    QStringList f;
    for (int i = 0; i < 40; ++i) {
      f << tmp.path() + QString("/f%1").arg(i);
      EscribeHost(f.last().toStdString(), Bytes("x"));
    }
    bool visto = false;
    QTimer espia;
    connect(&espia, &QTimer::timeout, [&] { visto = visto || W().Espera->isVisible(); });
    espia.start(0);
    v_->I.Respuestas = {true};
    W().SueltaEnLista(f);
    QVERIFY(visto);
    QVERIFY(!W().Espera->isVisible());
    QCOMPARE(W().Modelo->rowCount(), 43);

    // Extracting one directory of many files counts the files below it.
    TArchivo& dir = d_->Sis().Dir(d_->Raiz(), "MUCHOS");
    for (int i = 0; i < 100; ++i) d_->Sis().Fichero(dir, 'm' + std::to_string(i), Bytes("m"));
    W().RellenaLista(NodoDe(W().Arbol->currentItem()));
    W().SeleccionaFilas({W().Modelo->rowCount() - 1});
    visto = false;
    v_->I.Carpeta = tmp.path();
    Act(W(), "Act_EFich")->trigger();
    QVERIFY(visto);
    QVERIFY(!W().Espera->isVisible());
    QCOMPARE(QDir(tmp.path() + "/MUCHOS").entryList(QDir::Files).size(), 100);

    // Deleting it says how many entries go, and shows the progress too.
    visto = false;
    v_->I.Visto.clear();
    v_->I.Respuestas = {true};
    Act(W(), "Act_Borrar")->trigger();
    QCOMPARE(v_->I.Visto,
             QStringList{"Pregunta: Delete “MUCHOS”?\n101 entries will be deleted in all."});
    QVERIFY(visto);
    QVERIFY(!W().Espera->isVisible());
    QCOMPARE(W().Modelo->rowCount(), 43);
  }

  void elCuadroDeErrorOfreceOmitirTodosYCancelar() {
    QTemporaryDir tmp;
    const QString bueno = tmp.path() + "/bueno";
    EscribeHost(bueno.toStdString(), Bytes("b"));
    const QStringList faltan{tmp.path() + "/f1", tmp.path() + "/f2", tmp.path() + "/f3"};
    using R = TInteraccion::TRespuestaFallo;
    // Skip all: one box, every failure still in the log, the good file inserted.
    v_->I.Respuestas = {true};
    v_->I.Fallos = {R::OmitirTodos};
    W().SueltaEnLista(faltan + QStringList{bueno});
    QCOMPARE(v_->I.Errores().size(), 1);
    for (const QString& f : faltan) QVERIFY(W().Log().contains(f + ": No such file"));
    QVERIFY(Filas(W()).contains("bueno"));
    // Cancel: the files after it are not inserted.
    v_->I.Visto.clear();
    v_->I.Respuestas = {true};
    v_->I.Fallos = {R::Cancelar};
    EscribeHost((tmp.path() + "/bueno2").toStdString(), Bytes("b"));
    W().SueltaEnLista(QStringList{faltan[0], tmp.path() + "/bueno2"});
    QCOMPARE(v_->I.Errores().size(), 1);
    QVERIFY(!Filas(W()).contains("bueno2"));
    // The same box in an extraction: a name the host cannot hold fails alone, and
    // Cancel on it stops before the next entry.
    d_->Sis().Fichero(d_->Raiz(), std::string(300, 'x'), Bytes("largo"));
    d_->Sis().Fichero(d_->Raiz(), "despues", Bytes("d"));
    W().RellenaLista(NodoDe(W().Arbol->currentItem()));
    const int n = W().Modelo->rowCount();
    W().SeleccionaFilas({n - 2, n - 1});
    v_->I.Carpeta = tmp.path();
    for (const R r : {R::Aceptar, R::Cancelar}) {
      QFile::remove(tmp.path() + "/despues");
      v_->I.Visto.clear();
      v_->I.Fallos = {r};
      Act(W(), "Act_EFich")->trigger();
      QCOMPARE(v_->I.Errores().size(), 1);
      QVERIFY(v_->I.Errores()[0].endsWith("File name too long"));
      QCOMPARE(QFileInfo::exists(tmp.path() + "/despues"), r == R::Aceptar);
    }
  }

  void soltarDeVerdadSobreLosPaneles() {
    QTemporaryDir tmp;
    const QString f = tmp.path() + "/soltado";
    EscribeHost(f.toStdString(), Bytes("s"));
    // The whole path of a drop: the viewport's events, the pane, the queued insertion.
    auto suelta = [](QWidget* Vista, const QStringList& Rutas, Qt::DropActions A) {
      QMimeData m;
      QList<QUrl> u;
      for (const QString& r : Rutas) u << QUrl::fromLocalFile(r);
      m.setUrls(u);
      QDragEnterEvent entra(QPoint(5, 5), A, &m, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(Vista, &entra);
      QDropEvent suelta(QPointF(5, 5), A, &m, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(Vista, &suelta);
      const bool aceptado = suelta.isAccepted();
      QCoreApplication::processEvents();
      return aceptado;
    };
    QVERIFY(W().Lista->viewport()->acceptDrops());
    QVERIFY(W().Arbol->viewport()->acceptDrops());
    v_->I.Respuestas = {true};
    QVERIFY(suelta(W().Lista->viewport(), {f}, Qt::CopyAction | Qt::MoveAction));
    QCOMPARE(Filas(W()).last(), QString("soltado"));
    // A move-only drag (as this list's own rows) is refused.
    QVERIFY(!suelta(W().Lista->viewport(), {f}, Qt::MoveAction));
    // On the tree: the first file is opened as an image.
    QStringList abiertos;
    W().Imagenes->Abridor = [&](const std::string& n) {
      abiertos << QString::fromStdString(n);
      return DiscoEjemplo();
    };
    QVERIFY(suelta(W().Arbol->viewport(), {f, "/otro.img"}, Qt::CopyAction | Qt::LinkAction));
    QCOMPARE(abiertos, QStringList{f});
  }

  void borrarUnFicheroYUnDirectorioJuntos() {
    QTreeWidgetItem* nodoPart = W().Arbol->currentItem();
    // Answering No deletes nothing.
    W().SeleccionaFilas({0, 1, 2});
    Act(W(), "Act_Borrar")->trigger();
    QCOMPARE(Filas(W()).size(), 3);
    v_->I.Visto.clear();
    // Only files: the list is refilled, the tree stays as it was.
    W().SeleccionaFilas({1});
    v_->I.Respuestas = {true};
    QTest::keyClick(W().Lista, Qt::Key_Delete);
    QCOMPARE(v_->I.Visto, QStringList{"Pregunta: Delete “dos_bas”?"});
    QCOMPARE(Filas(W()), (QStringList{"uno_txt", "DIR"}));
    QCOMPARE(W().Arbol->currentItem(), nodoPart);
    // A file and a directory: the tree is rebuilt with the parent node still selected.
    W().SeleccionaFilas({0, 1});
    v_->I.Respuestas = {true};
    Act(W(), "Act_Borrar")->trigger();
    QCOMPARE(W().TextoArbol(), QString("Disc\n  Partition 1\n"));
    QCOMPARE(NodoDe(W().Arbol->currentItem()).Objeto, static_cast<void*>(&d_->Sis()));
    QCOMPARE(Filas(W()), QStringList());
    QCOMPARE(d_->Sis().Borrados, 3);
    QVERIFY(d_->Raiz().Hijos.empty());
  }

  void cadaAccionVuelcaSusEscriturasYSuFalloEsElSuyo() {
    QTemporaryDir tmp;
    const QString a = tmp.path() + "/a", b = tmp.path() + "/b";
    EscribeHost(a.toStdString(), Bytes("a"));
    EscribeHost(b.toStdString(), Bytes("b"));
    TFlujoPrueba& f = d_->Flujo();
    // Each inserted file and each deleted entry is handed over, a rename and a new
    // directory too; each action ends synced to the medium, once.
    int antes = f.Vuelcos, sinc = f.Sincronias;
    v_->I.Ficheros = {a, b};
    v_->I.Respuestas = {true};
    Act(W(), "Act_IFich")->trigger();
    QCOMPARE(f.Vuelcos - antes, 2);
    QCOMPARE(f.Sincronias - sinc, 1);
    antes = f.Vuelcos;
    W().SeleccionaFilas({3, 4});
    v_->I.Respuestas = {true};
    Act(W(), "Act_Borrar")->trigger();
    QCOMPARE(f.Vuelcos - antes, 2);
    QCOMPARE(f.Sincronias - sinc, 2);
    W().SeleccionaFilas({0});
    v_->I.Textos = {QString("otro")};
    W().Renombra();
    QCOMPARE(f.Sincronias - sinc, 3);
    v_->I.Textos = {QString("NUEVO")};
    Act(W(), "Act_Dir")->trigger();
    QCOMPARE(f.Sincronias - sinc, 4);
    QVERIFY(v_->I.Errores().isEmpty());
    // A flush that fails is the action's error, with the system's reason.
    f.FallaVuelco = true;
    for (auto accion :
         {+[](TFondo& W) { Act(W, "Act_Borrar")->trigger(); }, +[](TFondo& W) { W.Renombra(); }}) {
      v_->I.Visto.clear();
      W().SeleccionaFilas({0});
      v_->I.Respuestas = {true};
      v_->I.Textos = {QString("tercero")};
      accion(W());
      QCOMPARE(v_->I.Errores(), QStringList{"Error: Error de escritura: No space left on device"});
    }
    v_->I.Visto.clear();
    v_->I.Ficheros = {a};
    v_->I.Respuestas = {true};
    Act(W(), "Act_IFich")->trigger();
    QCOMPARE(v_->I.Errores(),
             QStringList{"Error: File \"" + a +
                         "\" can't be inserted: Error de escritura: No space left on device"});
  }

  void laEdicionGeneralBorraYRenombraConLasTeclas() {
    TEdicionTemporal g(EdicionImg());
    TVentana v;
    TDiscoFalso* d = nullptr;
    v.Abre([&] {
      auto r = DiscoEjemplo();
      d = r.get();
      return r;
    });
    v.Nodo(&d->Sis());
    v.W->SeleccionaFilas({0});
    v.I.Respuestas = {true};
    QTest::keyClick(v.W->Lista, Qt::Key_Delete);
    QCOMPARE(v.I.Visto, QStringList{"Pregunta: ¿Desea borrar «uno_txt»?"});
    QCOMPARE(Filas(*v.W), (QStringList{"dos_bas", "DIR"}));
    v.W->SeleccionaFilas({0});
    v.I.Textos = {QString("cinco")};
    QTest::keyClick(v.W->Lista, Qt::Key_F2);
    QCOMPARE(Filas(*v.W).first(), QString("cinco"));
  }

  void renombrarVariosParaEnElPrimerCancelar() {
    // The first renamed, the second cancelled: the third is not asked for.
    W().SeleccionaFilas({0, 1, 2});
    v_->I.Textos = {QString("tres_bas"), std::nullopt, QString("OTRO")};
    QTest::keyClick(W().Lista, Qt::Key_F2);
    QCOMPARE(v_->I.Visto,
             (QStringList{"Texto: Rename|Name:|uno_txt", "Texto: Rename|Name:|dos_bas"}));
    QCOMPARE(Filas(W()), (QStringList{"tres_bas", "dos_bas", "DIR"}));
    QCOMPARE(d_->Sis().Actualizaciones, 1);
    // A directory keeps its old caption in the tree until the next rebuild.
    W().SeleccionaFilas({2});
    v_->I.Textos = {QString("CARPETA")};
    W().Renombra();
    QVERIFY(W().TextoArbol().contains("DIR"));
    W().RellenaArbol(true);
    QCOMPARE(W().TextoArbol(), QString("Disc\n  Partition 1\n    CARPETA\n      SUB\n"));
  }

  void crearDirectorio() {
    v_->I.Textos = {QString("NUEVO")};
    Act(W(), "Act_Dir")->trigger();
    QCOMPARE(v_->I.Visto, QStringList{"Texto: Directory name|Name:|New"});
    QCOMPARE(W().TextoArbol(), QString("Disc\n  Partition 1\n    DIR\n      SUB\n    NUEVO\n"));
    QCOMPARE(NodoDe(W().Arbol->currentItem()).Objeto, static_cast<void*>(&d_->Sis()));
    QCOMPARE(Filas(W()).last(), QString("NUEVO"));
    // Cancelled: nothing.
    Act(W(), "Act_Dir")->trigger();
    QCOMPARE(d_->Raiz().Hijos.size(), size_t(4));
  }

  void extraerPorMenu() {
    QTemporaryDir tmp;
    W().SeleccionaFilas({0, 2});
    // Cancelling the folder chooser extracts nothing.
    Act(W(), "Act_EFich")->trigger();
    QCOMPARE(v_->I.Visto, QStringList{"Carpeta: Choose folder"});
    v_->I.Carpeta = tmp.path();
    Act(W(), "Act_EFich")->trigger();
    QCOMPARE(Contenido(tmp.path()),
             (QStringList{"DIR", "DIR/SUB", "DIR/SUB/hondo", "DIR/dentro", "uno_txt"}));
    QCOMPARE(LeeHost((tmp.path() + "/DIR/SUB/hondo").toStdString()),
             (std::vector<uint8_t>{1, 2, 3}));
    // Again into the same folder: the directory is merged into, and every existing file
    // is asked about; No keeps it.
    const QString hondo = tmp.path() + "/DIR/SUB/hondo", dentro = tmp.path() + "/DIR/dentro";
    QFile::remove(dentro);
    EscribeHost(hondo.toStdString(), Bytes("mio"));
    v_->I.Visto.clear();
    W().SeleccionaFilas({2});
    Act(W(), "Act_EFich")->trigger();
    QCOMPARE(v_->I.Visto, (QStringList{"Carpeta: Choose folder",
                                       "Sobreescribir: File exists. Overwrite?\n" + hondo}));
    QCOMPARE(LeeHost(hondo.toStdString()), Bytes("mio"));
    QVERIFY(QFileInfo::exists(dentro));
    // Yes to all replaces this one and every later one without asking again; Cancel
    // stops before the next file.
    using R = TInteraccion::TRespuestaSobre;
    for (const R r : {R::SiATodo, R::Cancelar}) {
      EscribeHost(hondo.toStdString(), Bytes("mio"));
      EscribeHost(dentro.toStdString(), Bytes("mio"));
      v_->I.Visto.clear();
      v_->I.Sobreescrituras = {r};
      Act(W(), "Act_EFich")->trigger();
      QCOMPARE(v_->I.Visto.filter("Sobreescribir").size(), 1);
      const std::vector<uint8_t> h1{1, 2, 3}, d1{4, 5};
      QCOMPARE(LeeHost(hondo.toStdString()), r == R::SiATodo ? h1 : Bytes("mio"));
      QCOMPARE(LeeHost(dentro.toStdString()), r == R::SiATodo ? d1 : Bytes("mio"));
    }
  }

  void dobleClic() {
    // A directory row selects its node.
    W().DobleClicLista(2);
    QCOMPARE(NodoDe(W().Arbol->currentItem()).Objeto,
             static_cast<void*>(d_->Raiz().Hijos[2].get()));
    QCOMPARE(Filas(W()), (QStringList{"SUB", "dentro"}));
    // A file row is extracted into the private folder and opened from there.
    W().DobleClicLista(1);
    QCOMPARE(v_->I.Abiertos.size(), 1);
    const QString f = v_->I.Abiertos[0].toLocalFile();
    QVERIFY2(f.startsWith(W().Temporal() + "/"), qPrintable(f));
    QCOMPARE(LeeHost(f.toStdString()), (std::vector<uint8_t>{4, 5}));
    W().DobleClicLista(1);  // twice: the copy is replaced
    QCOMPARE(v_->I.Abiertos.size(), 2);
    QVERIFY(v_->I.Errores().isEmpty());
  }

  void arrastrarFuera() {
    W().SeleccionaFilas({0, 2});
    const QStringList a = W().PreparaArrastre();
    QCOMPARE(a.size(), 2);
    for (const QString& p : a) QVERIFY2(p.startsWith(W().Temporal() + "/"), qPrintable(p));
    QCOMPARE(QFileInfo(a[0]).fileName(), QString("uno_txt"));
    QVERIFY(QFileInfo(a[1] + "/SUB/hondo").isFile());
    // The same rows dragged again do not collide with the first copies.
    QCOMPARE(W().PreparaArrastre().size(), 2);
  }

  void losNombresDelMedioNoSalenDeLaCarpeta() {
    QTemporaryDir tmp;
    const QString destino = tmp.path() + "/destino";
    QDir().mkdir(destino);
    const QString fuera = tmp.path() + "/fuera";
    EscribeHost(fuera.toStdString(), Bytes("intacto"));
    // A link planted in the target must not be followed.
    QVERIFY(symlink(fuera.toLocal8Bit().constData(),
                    (destino + "/enlace").toLocal8Bit().constData()) == 0);
    TSisFalso& s = d_->Sis();
    TArchivo& r = d_->Raiz();
    for (const char* n : {"../fuera", "/etc/passwd_x", "..", ".", "a/../../b", ""})
      s.Fichero(r, n, Bytes("mal"));
    TArchivo& dir = s.Dir(r, "../arriba");
    s.Fichero(dir, "../../fuera", Bytes("mal"));
    W().RellenaLista(NodoDe(W().Arbol->currentItem()));
    std::vector<int> filas;
    for (int i = 3; i < W().Modelo->rowCount(); ++i) filas.push_back(i);
    W().SeleccionaFilas(filas);
    v_->I.Carpeta = destino;
    Act(W(), "Act_EFich")->trigger();
    QVERIFY(v_->I.Errores().isEmpty());
    const QStringList dentro = PruebaContenido(tmp.path());
    QCOMPARE(dentro, (QStringList{"destino", "fuera"}));
    QCOMPARE(LeeHost(fuera.toStdString()), Bytes("intacto"));
    // The planted links, symbolic and hard: replacing them makes new files and leaves
    // the file outside as it was.
    QVERIFY(link(fuera.toLocal8Bit().constData(), (destino + "/duro").toLocal8Bit().constData()) ==
            0);
    s.Fichero(r, "enlace", Bytes("mal"));
    s.Fichero(r, "duro", Bytes("mal"));
    W().RellenaLista(NodoDe(W().Arbol->currentItem()));
    W().SeleccionaFilas({W().Modelo->rowCount() - 2, W().Modelo->rowCount() - 1});
    v_->I.Sobreescrituras = {TInteraccion::TRespuestaSobre::SiATodo};
    Act(W(), "Act_EFich")->trigger();
    QVERIFY(v_->I.Errores().isEmpty());
    QCOMPARE(LeeHost(fuera.toStdString()), Bytes("intacto"));
    for (const char* n : {"/enlace", "/duro"}) {
      QVERIFY(!QFileInfo(destino + n).isSymLink());
      QCOMPARE(LeeHost((destino + n).toStdString()), Bytes("mal"));
    }
    // Dragging the hostile names out keeps them in the private folder too.
    W().SeleccionaFilas(filas);
    for (const QString& p : W().PreparaArrastre()) {
      QVERIFY2(QFileInfo(p).canonicalFilePath().startsWith(
                   QFileInfo(W().Temporal()).canonicalFilePath() + "/"),
               qPrintable(p));
    }
    QCOMPARE(LeeHost(fuera.toStdString()), Bytes("intacto"));
  }

 private:
  // Top-level names below D.
  static QStringList PruebaContenido(const QString& D) {
    QStringList r = QDir(D).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    r.sort();
    return r;
  }
};

SECTORAMA_QTEST_MAIN(PruebaTransferencia)
#include "prueba_transferencia.moc"
