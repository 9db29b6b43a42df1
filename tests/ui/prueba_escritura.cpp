// The window writing on a real FAT image made by mkfs.fat and mtools: each action's
// bytes are in the file when it ends (read back by mtools and fsck.fat while the window
// keeps the image open), a change made by another program meanwhile is refused before
// anything is written, and F5 reads the image again keeping the selection.
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "apoyo_ventana.h"
#include "core/edicion.h"
#include "editions/ediciones.h"
#include "ui/models/modelo_lista.h"

namespace {

struct TSalida {
  int Codigo;
  QString Texto;
};
// A shell command line with mtools' settings; its exit code and output.
TSalida Sh(const QString& Linea) {
  const QByteArray l = ("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + Linea + " 2>&1").toLocal8Bit();
  FILE* p = popen(l.constData(), "r");
  if (!p) return {-1, {}};
  QByteArray r;
  char b[4096];
  for (size_t n; (n = fread(b, 1, sizeof b, p)) > 0;) r.append(b, qsizetype(n));
  const int c = pclose(p);
  return {WIFEXITED(c) ? WEXITSTATUS(c) : -1, QString::fromUtf8(r)};
}
bool HayHerramientas() {
  return Sh("command -v mkfs.fat && command -v mcopy && command -v fsck.fat").Codigo == 0;
}
QStringList Filas(const TFondo& W) {
  QStringList r;
  for (int i = 0; i < W.Modelo->rowCount(); ++i) r << W.Modelo->index(i, 0).data().toString();
  return r;
}

}  // namespace

class PruebaEscritura : public QObject {
  Q_OBJECT

  std::unique_ptr<TEdicionTemporal> ed_;
  std::unique_ptr<TVentana> v_;
  QTemporaryDir tmp_;
  QString img_;
  TFondo& W() { return *v_->W; }
  QString I() const { return " -i '" + img_ + "' "; }
  QString Fsck() { return Sh("fsck.fat -n '" + img_ + "'").Codigo == 0 ? "" : "fsck.fat failed"; }
  bool Hay(const QString& Ruta) { return Sh("mdir -b" + I() + "::/" + Ruta).Codigo == 0; }
  // The root as mtools lists it, in the window's order of names.
  QStringList Mdir() {
    QStringList r;
    for (QString l : Sh("mdir -b" + I() + "::/").Texto.split('\n', Qt::SkipEmptyParts)) {
      l.remove(0, 3);
      if (l.endsWith('/')) l.chop(1);
      r << l;
    }
    r.sort();
    return r;
  }
  QStringList Ordenadas() {
    QStringList r = Filas(W());
    r.sort();
    return r;
  }
  void Parte() { v_->Nodo(W().DiscoActual->Particiones.front().get()); }

 private slots:
  void init() {
    if (!HayHerramientas()) QSKIP("dosfstools/mtools not installed");
    ed_ = std::make_unique<TEdicionTemporal>(EdicionImg());
    img_ = tmp_.path() + "/f.img";
    QFile::remove(img_);
    QCOMPARE(Sh("mkfs.fat -C -F 16 '" + img_ + "' 16384").Codigo, 0);
    QCOMPARE(Sh("echo uno > '" + tmp_.path() + "/A.TXT' && mcopy" + I() + "'" + tmp_.path() +
                "/A.TXT' ::/A.TXT && mcopy" + I() + "'" + tmp_.path() + "/A.TXT' ::/B.TXT && mmd" +
                I() + "::/DIR")
                 .Codigo,
             0);
    v_ = std::make_unique<TVentana>();
    v_->I.Imagen = img_;
    Act(W(), "Act_AImg")->trigger();
    QVERIFY(W().DiscoActual);
    Parte();
    QCOMPARE(Filas(W()), (QStringList{"A.TXT", "B.TXT", "DIR"}));
  }
  void cleanup() {
    v_.reset();
    ed_.reset();
  }

  void cadaAccionEstaEnElFicheroAlTerminar() {
    // A drop, a rename (F2) and a delete (the Delete key), the image still open.
    const QString h = tmp_.path() + "/nuevo.bin";
    QCOMPARE(Sh("head -c 70000 /dev/urandom > '" + h + "'").Codigo, 0);
    v_->I.Respuestas = {true};
    W().SueltaEnLista({h});
    QCOMPARE(Sh("mtype" + I() + "::/nuevo.bin | cmp - '" + h + "'").Codigo, 0);
    QCOMPARE(Fsck(), QString());
    W().SeleccionaFilas({0});
    v_->I.Textos = {QString("Renombrado.txt")};
    QTest::keyClick(W().Lista, Qt::Key_F2);
    QVERIFY(Hay("Renombrado.txt"));
    QVERIFY(!Hay("A.TXT"));
    QCOMPARE(Fsck(), QString());
    W().SeleccionaFilas({1});
    v_->I.Respuestas = {true};
    QTest::keyClick(W().Lista, Qt::Key_Delete);
    QVERIFY(!Hay("B.TXT"));
    QCOMPARE(Fsck(), QString());
    QVERIFY(v_->I.Errores().isEmpty());
    QCOMPARE(Mdir(), Ordenadas());
  }

  void unCambioDeOtroProgramaSeRechazaHastaReabrir() {
    W().SeleccionaFilas({2});  // DIR, to see the selection come back
    QCOMPARE(Sh("mcopy" + I() + "'" + tmp_.path() + "/A.TXT' ::/OTRO.TXT").Codigo, 0);
    W().SeleccionaFilas({0});
    v_->I.Respuestas = {true};
    QTest::keyClick(W().Lista, Qt::Key_Delete);
    QCOMPARE(v_->I.Errores(),
             QStringList{"Error: La imagen ha cambiado desde que se abrió: vuelva a abrirla"});
    QVERIFY(Hay("A.TXT"));
    QVERIFY(Hay("OTRO.TXT"));
    QCOMPARE(Fsck(), QString());
    // F5 reads it again: the new file is listed, the partition and row stay selected.
    W().SeleccionaFilas({1});
    Act(W(), "Act_Refrescar")->trigger();
    QCOMPARE(Filas(W()), (QStringList{"A.TXT", "B.TXT", "DIR", "OTRO.TXT"}));
    const std::vector<TArchivo*> sel = W().Seleccion();
    QCOMPARE(sel.size(), size_t(1));
    QCOMPARE(QString::fromStdString(sel[0]->Nombre), QString("B.TXT"));
    // And writing goes through again.
    v_->I.Visto.clear();
    v_->I.Respuestas = {true};
    QTest::keyClick(W().Lista, Qt::Key_Delete);
    QVERIFY(v_->I.Errores().isEmpty());
    QVERIFY(!Hay("B.TXT"));
    QCOMPARE(Fsck(), QString());
    QCOMPARE(Mdir(), Ordenadas());
  }

  void leerTrasUnCambioDeOtroProgramaOfreceReabrir() {
    // Another program deletes A.TXT and copies a new file, which takes its clusters: the
    // entry the window shows would read that file's bytes. Extracting it and opening it
    // are refused with an offer to read the image again; taken, the new files list.
    const QString otro = tmp_.path() + "/NUEVO.TXT";
    QCOMPARE(Sh("printf 'otro fichero' > '" + otro + "' && mdel" + I() + "::/A.TXT && mcopy" + I() +
                "'" + otro + "' ::/NUEVO.TXT")
                 .Codigo,
             0);
    QTemporaryDir destino;
    v_->I.Carpeta = destino.path();
    const QString q =
        "Pregunta: La imagen ha cambiado desde que se abrió y lo que muestra la "
        "ventana ya no es lo que contiene. ¿Desea volver a leerla?";
    for (const auto& lee : std::vector<std::function<void()>>{
             [&] { Act(W(), "Act_EFich")->trigger(); }, [&] { W().DobleClicLista(0); }}) {
      W().SeleccionaFilas({0});
      v_->I.Visto.clear();
      v_->I.Respuestas = {false};
      lee();
      QCOMPARE(v_->I.Visto, QStringList{q});
      QVERIFY(QDir(destino.path()).isEmpty());
      QVERIFY(v_->I.Abiertos.isEmpty());
      QCOMPARE(Filas(W()), (QStringList{"A.TXT", "B.TXT", "DIR"}));
    }
    v_->I.Respuestas = {true};
    Act(W(), "Act_EFich")->trigger();
    QVERIFY(QDir(destino.path()).isEmpty());
    QCOMPARE(Ordenadas(), (QStringList{"B.TXT", "DIR", "NUEVO.TXT"}));
    // The new picture reads the new bytes, without asking.
    v_->I.Visto.clear();
    W().SeleccionaFilas({int(Filas(W()).indexOf("NUEVO.TXT"))});
    Act(W(), "Act_EFich")->trigger();
    QCOMPARE(v_->I.Visto, QStringList{"Carpeta: Elija destino"});
    QFile f(destino.path() + "/NUEVO.TXT");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("otro fichero"));
  }

  void reabrirLaMismaImagenYCancelarLaConserva() {
    // The same file again, the dialog cancelled: the image stays open as it was.
    W().SeleccionaFilas({1});
    v_->I.AlEjecutar = [](QDialog&) { return int(QDialog::Rejected); };
    Act(W(), "Act_AImg")->trigger();
    QVERIFY(W().DiscoActual);
    QCOMPARE(W().Panel1(), QString("RW"));
    QCOMPARE(Filas(W()), (QStringList{"A.TXT", "B.TXT", "DIR"}));
    QCOMPARE(W().Seleccion().size(), size_t(1));
    QVERIFY(v_->I.Errores().isEmpty());
  }

  void unaImagenBloqueadaDiceQuienLaTiene() {
    // A second window cannot open the image this one holds for writing, and says why.
    TVentana otra;
    otra.I.Imagen = img_;
    Act(*otra.W, "Act_AImg")->trigger();
    QVERIFY(!otra.W->DiscoActual);
    QCOMPARE(otra.I.Errores(), QStringList{"Error: No se puede abrir el fichero: " + img_ +
                                           ": bloqueado por otro programa"});
  }
};

SECTORAMA_QTEST_MAIN(PruebaEscritura)
#include "prueba_escritura.moc"
