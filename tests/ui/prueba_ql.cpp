// The window on a real QubIDE hard-disk image (the sample `make run` opens): what the
// opening dialog recognises, the tree of both volumes, extraction with and without the
// QDOS header, and changes that are still there when the image is opened again.
#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "apoyo_ventana.h"
#include "core/edicion.h"
#include "core/opciones.h"
#include "editions/ediciones.h"
#include "ui/models/modelo_lista.h"

namespace {
QStringList Filas(const TFondo& W) {
  QStringList r;
  for (int i = 0; i < W.Modelo->rowCount(); ++i) r << W.Modelo->index(i, 0).data().toString();
  return r;
}
}  // namespace

class PruebaQL : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;
  QString muestra_;

 private slots:
  void initTestCase() {
    muestra_ = tmp_.path() + "/muestra.img";
    const int r =
        QProcess::execute("python3", {SECTORAMA_SOURCE_DIR "/tools/make-sample.py", muestra_});
    if (r != 0) QSKIP("python3 or tools/make-sample.py not available");
  }

  void unaImagenQubIDE() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    w.Imagenes->Abridor = &TImagenes::AbreNombre;
    QStringList tipos;
    v.I.AlEjecutar = [&](QDialog& D) {
      auto& im = static_cast<TImagenes&>(D);
      tipos << im.C_Img->currentText() << im.C_Par->currentText();
      for (int i = 0; i < im.L_Par->topLevelItemCount(); ++i)
        tipos << im.L_Par->topLevelItem(i)->text(0);
      return int(QDialog::Accepted);
    };
    v.I.Imagen = muestra_;
    Act(w, "Act_AImg")->trigger();
    QVERIFY2(v.I.Errores().isEmpty(), qPrintable(v.I.Errores().join(", ")));
    if (tipos.value(1) != "QL") QSKIP("the QL partition scheme is not registered in this build");
    QCOMPARE(tipos, (QStringList{"Raw", "QL", "QubIDE", "QubIDE"}));
    QCOMPARE(w.TextoArbol(), QString("Disc\n  Partition 1 (QubIDE)\n    WORK\n      WORK_GAMES\n  "
                                     "Partition 2 (QubIDE)\n    ARCHIVE\n"));
    QCOMPARE(w.Panel1(), QString("RW"));
    w.SeleccionaNodo(w.DiscoActual->Particiones[0].get());
    QCOMPARE(Filas(w), (QStringList{"README_txt", "boot", "WORK"}));

    // "Extract" on (the QL editions' start) keeps the 64-byte header; off drops it.
    QVERIFY(w.Opciones.ExtraerCab);
    QTemporaryDir con, sin;
    w.SeleccionaFilas({0, 2});
    v.I.Carpeta = con.path();
    Act(w, "Act_EFich")->trigger();
    Act(w, "Act_Extraer")->trigger();
    QVERIFY(!w.Opciones.ExtraerCab);
    v.I.Carpeta = sin.path();
    Act(w, "Act_EFich")->trigger();
    QVERIFY(v.I.Errores().isEmpty());
    for (const char* f :
         {"README.txt", "WORK/WORK_letter.txt", "WORK/WORK_GAMES/WORK_GAMES_chess.bas"}) {
      const QFileInfo a(con.path() + "/" + f), b(sin.path() + "/" + f);
      QVERIFY2(a.exists() && b.exists(), f);
      QCOMPARE(a.size(), b.size() + 64);
    }

    // Insert with a new QL header, create a directory, delete a file.
    const QString nuevo = tmp_.path() + "/nuevo_txt";
    EscribeHost(nuevo.toStdString(), std::vector<uint8_t>(1000, 'x'));
    Act(w, "Act_CabQL")->trigger();
    v.I.Respuestas = {true};
    v.I.Ficheros = {nuevo};
    Act(w, "Act_IFich")->trigger();
    v.I.Textos = {QString("NUEVA")};
    Act(w, "Act_Dir")->trigger();
    w.SeleccionaFilas({1});
    v.I.Respuestas = {true};
    Act(w, "Act_Borrar")->trigger();
    QVERIFY2(v.I.Errores().isEmpty(), qPrintable(v.I.Errores().join(", ")));
    QCOMPARE(Filas(w), (QStringList{"README_txt", "WORK", "nuevo_txt", "NUEVA"}));

    // Opened again (the same file that is open): the changes are on the medium.
    v.I.AlEjecutar = {};
    v.I.Imagen = muestra_;
    Act(w, "Act_AImg")->trigger();
    QVERIFY2(v.I.Errores().isEmpty(), qPrintable(v.I.Errores().join(", ")));
    w.SeleccionaNodo(w.DiscoActual->Particiones[0].get());
    QCOMPARE(Filas(w), (QStringList{"README_txt", "WORK", "nuevo_txt", "NUEVA"}));
    QCOMPARE(w.TextoArbol(),
             QString("Disc\n  Partition 1 (QubIDE)\n    WORK\n      WORK_GAMES\n    NUEVA\n"
                     "  Partition 2 (QubIDE)\n    ARCHIVE\n"));
  }
};

SECTORAMA_QTEST_MAIN(PruebaQL)
#include "prueba_ql.moc"
