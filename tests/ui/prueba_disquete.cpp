// The "Bajo nivel" menu on the virtual controller: enabled by the version check, Detect's
// box, the geometry dialog with its presets, Format with its progress, the panel's
// buttons and log, and drive B: for every action.
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "apoyo_ventana.h"
#include "core/flujo.h"
#include "editions/ediciones.h"
#include "hardware/bajo_nivel.h"
#include "hardware/fdc_virtual.h"
#include "hardware/panel_fdc.h"
#include "ui/espera.h"
#include "ui/formato.h"
#include "ui/infofdc.h"

namespace {

// A formatted disk of C x H x 9 sectors of 512 bytes at 250K: each sector filled with
// its number, or the sectors of the raw image Img in order.
void DiscoEn(const QString& Ruta, int C, int H, const QByteArray& Img = {}) {
  fdc::TDiscoVirtual d;
  for (int c = 0; c < C; ++c)
    for (int h = 0; h < H; ++h) {
      auto& p = d.CreaPista(c, h);
      p.Velocidad = 1;
      p.Modo = 2;
      for (int s = 1; s <= 9; ++s) {
        fdc::TSectorVirtual v;
        v.Id = {uint8_t(c), uint8_t(h), uint8_t(s), 2};
        const qsizetype lba = (qsizetype(c) * H + h) * 9 + s - 1;
        if (Img.isEmpty())
          v.Datos.assign(512, uint8_t(s));
        else
          v.Datos.assign(Img.begin() + lba * 512, Img.begin() + lba * 512 + 512);
        p.Sectores.push_back(v);
      }
    }
  const auto b = d.Serializa();
  auto f = TFileStream::Abre(Ruta.toStdString(), TModoFichero::CreaExcl);
  f->WriteAt(0, b);
  f->Flush();
}

}  // namespace

class PruebaDisquete : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;

 private slots:
  // The two disks differ in cylinders and heads, so a detected geometry also tells which drive
  // answered. Both images are written again for each test, since formatting and sector writes
  // change them.
  void init() {
    DiscoEn(tmp_.path() + "/a.dsk", 40, 1);
    DiscoEn(tmp_.path() + "/b.dsk", 80, 2);
    fdc::AdjuntaVirtuales(
        ("A=" + tmp_.path() + "/a.dsk,B=" + tmp_.path() + "/b.dsk").toStdString());
    fdc::Comprueba();
    FMTActual = kFMTInicial;
    AjustesPanel() = {};
  }
  // Qt Test runs this even when a check has made the test return early, so no virtual drive stays
  // attached.
  void cleanup() {
    fdc::SueltaVirtuales();
    FMTActual = kFMTInicial;
  }

  void loEscritoEstaEnElDiscoVirtualAlTerminar() {
    // A FAT floppy made by mkfs.fat on drive A:, opened in the window: a file dropped
    // on it is in the .dsk file as soon as the insertion ends, the window still open.
    if (QProcess::execute("sh", {"-c", "command -v mkfs.fat mtype >/dev/null"}) != 0)
      QSKIP("dosfstools/mtools not installed");
    const QString img = tmp_.path() + "/f.img", dsk = tmp_.path() + "/f.dsk";
    const QString hola = tmp_.path() + "/HOLA.TXT", raw = tmp_.path() + "/leido.img";
    QFile::remove(img);
    QCOMPARE(QProcess::execute("sh", {"-c", "mkfs.fat -C '" + img + "' 720 >/dev/null"}), 0);
    QFile fi(img);
    QVERIFY(fi.open(QIODevice::ReadOnly));
    QFile::remove(dsk);
    DiscoEn(dsk, 80, 2, fi.readAll());
    fdc::AdjuntaVirtuales(("A=" + dsk).toStdString());
    QFile fh(hola);
    QVERIFY(fh.open(QIODevice::WriteOnly));
    fh.write(QByteArray(3000, 'h'));
    fh.close();
    TVentana v;
    v.W->EligeDsk = [] { return std::string("FdRaw0"); };
    Act(*v.W, "Act_ADsk")->trigger();
    QVERIFY2(v.W->DiscoActual, qPrintable(v.I.Visto.join('\n')));
    v.Nodo(v.W->DiscoActual->Particiones.front().get());
    v.I.Respuestas = {true};
    v.W->SueltaEnLista({hola});
    QVERIFY2(v.I.Errores().isEmpty(), qPrintable(v.I.Errores().join('\n')));
    // The .dsk file as it is now, read back sector by sector into a raw image.
    auto f = TFileStream::Abre(dsk.toStdString(), TModoFichero::LecturaCompartida);
    QVERIFY(f);
    fdc::TDiscoVirtual d = fdc::TDiscoVirtual::Lee(*f);
    QFile fr(raw);
    QVERIFY(fr.open(QIODevice::WriteOnly));
    for (int c = 0; c < 80; ++c)
      for (int h = 0; h < 2; ++h)
        for (auto& sec : d.Pista(c, h)->Sectores)
          fr.write(reinterpret_cast<const char*>(sec.Datos.data()), qint64(sec.Datos.size()));
    fr.close();
    QProcess m;
    m.setProcessEnvironment([] {
      auto e = QProcessEnvironment::systemEnvironment();
      e.insert("MTOOLS_SKIP_CHECK", "1");
      return e;
    }());
    m.start("mtype", {"-i", raw, "::HOLA.TXT"});
    QVERIFY(m.waitForFinished());
    QCOMPARE(m.readAllStandardOutput(), QByteArray(3000, 'h'));
  }

  void sinControladorElMenuQuedaApagado() {
    // Undoes what init() attached and repeats the check before the window exists, so the window
    // starts with no controller.
    fdc::SueltaVirtuales();
    fdc::Comprueba();
    TVentana v;
    QVERIFY(!Menu(*v.W, "MenuBajoNivel")->isEnabled());
    QVERIFY(v.W->Log().contains("No se encuentra la versión requerida de FdRawCmd"));
  }

  void detectaEnAyEnB() {
    TEdicionTemporal e(EdicionImgQLEn());
    TVentana v;
    QVERIFY(Menu(*v.W, "MenuBajoNivel")->isEnabled());
    // In this edition the menu is enabled but not shown; its actions are still found by name and
    // triggered.
    QVERIFY(!Menu(*v.W, "MenuBajoNivel")->menuAction()->isVisible());
    Act(*v.W, "Act_Det")->trigger();
    QCOMPARE(v.I.Visto.last(), QString("Informa: Detected: C:40, H:1, S:9, N:2"));
    Act(*v.W, "Act_UnidadB")->trigger();
    Act(*v.W, "Act_Det")->trigger();
    QCOMPARE(v.I.Visto.last(), QString("Informa: Detected: C:80, H:2, S:9, N:2"));
    // Detect also stores what it found: the first four values are the C, H, S and N of the box.
    QCOMPARE(FMTActual, (TFMT{80, 2, 9, 2, 10, 62, 2, 64}));
    // The panel works on B: too: only its disk has a cylinder 79.
    QString log;
    v.I.AlEjecutar = [&](QDialog& D) {
      auto& p = dynamic_cast<TInfoFDC&>(D);
      p.show();
      p.VelC->setCurrentIndex(2);
      p.PCilU->setValue(79);
      p.LeeIDs->click();
      // Copied while the panel is alive; the check itself waits until the action has returned.
      log = p.Logs->toPlainText();
      p.hide();
      return int(QDialog::Rejected);
    };
    Act(*v.W, "Act_InfFDC")->trigger();
    QVERIFY2(log.contains("C=79, H=0, S=09, N=2"), qPrintable(log));
  }

  void establecerMuestraLoActualYCancelarNoCambia() {
    TVentana v;
    FMTActual = {80, 2, 18, 2, 10, 0x6C, 0, 64};
    QStringList vistos;
    v.I.AlEjecutar = [&](QDialog& D) {
      auto& f = dynamic_cast<TFormato&>(D);
      f.show();
      vistos << f.VelC->currentText() << QString::number(f.SSecU->value());
      // An edit that must be lost: after reject() the stored S is still 18, not 9.
      f.SSecU->setValue(9);
      f.reject();
      return int(QDialog::Rejected);
    };
    Act(*v.W, "Act_Est")->trigger();
    QCOMPARE(vistos, (QStringList{"500K", "18"}));
    QCOMPARE(FMTActual.S, 18);
    // A preset fills the fields; "Aceptar" stores them, G2 kept.
    v.I.AlEjecutar = [&](QDialog& D) {
      auto& f = dynamic_cast<TFormato&>(D);
      f.show();
      f.FPC->setCurrentIndex(4);
      // setCurrentIndex does not emit activated, which Qt reserves for a user's choice, so the
      // test emits it by hand.
      emit f.FPC->activated(4);
      f.accept();
      return int(QDialog::Accepted);
    };
    // 33 differs from the 10 used in the other geometries, so finding it in the fifth place
    // afterwards proves the preset left it alone.
    FMTActual.G2 = 33;
    Act(*v.W, "Act_Est")->trigger();
    QCOMPARE(FMTActual, (TFMT{40, 1, 9, 2, 33, 0x52, 2, 64}));
  }

  void formateaConProgreso() {
    TVentana v;
    FMTActual = {40, 1, 18, 2, 10, 0x6C, 0, 64};
    Act(*v.W, "Act_For")->trigger();
    QVERIFY(v.I.Errores().isEmpty());
    QVERIFY(!v.W->Espera->isVisible());
    // Clears the 18 sectors just formatted from memory, so the S:18 that Detect reports has to
    // come from the disk, which init() had written with 9.
    FMTActual = kFMTInicial;
    Act(*v.W, "Act_Det")->trigger();
    QCOMPARE(v.I.Visto.last(), QString("Informa: Detectado: C:40, H:1, S:18, N:2"));
    // A failing format ends through the handler with the progress window hidden.
    FMTActual = {40, 1, 30, 2, 10, 0x6C, 0, 64};
    // 30 sectors of 512 bytes need 15,360 data bytes per track, against 9,216 for the 18 that
    // worked; the error names the very first track.
    Act(*v.W, "Act_For")->trigger();
    QCOMPARE(v.I.Errores().size(), 1);
    QVERIFY(v.I.Errores()[0].startsWith("Error: Error en Scan: C=0, H=0"));
    QVERIFY(!v.W->Espera->isVisible());
  }

  void panelConSusBotonesYValoresGuardados() {
    TVentana v;
    // One answer for each click on LimpiaBuf: hexadecimal 41 is 65, the letter A in the dump, and
    // the second is refused.
    v.I.Textos = {QString("$41"), QString("zz")};
    QStringList log;
    v.I.AlEjecutar = [&](QDialog& D) {
      auto& p = dynamic_cast<TInfoFDC&>(D);
      p.show();
      p.VelC->setCurrentIndex(2);
      p.SSecU->setValue(4);
      p.LimpiaBuf->click();
      p.EscribeSec->click();
      p.LimpiaBuf->click();  // not a number: 246 and a box
      // The buffer holds 246 by now, so the 41s in the dump can only have come back from the
      // sector written before. The result names S=05, the one after sector 4.
      p.LeeSec->click();
      p.TamC->setCurrentIndex(0);
      p.VuelcaBuf->click();
      // Split into lines because contains() on a list matches whole entries, not fragments.
      log = p.Logs->toPlainText().split('\n');
      p.hide();
      return int(QDialog::Rejected);
    };
    Act(*v.W, "Act_InfFDC")->trigger();
    QVERIFY(v.I.Errores().contains(QString::fromUtf8("Error: Número no válido")));
    QVERIFY(log.contains("Comando   : Vaciar buffer (65)"));
    QVERIFY(log.contains("Comando   : Vaciar buffer (246)"));
    QVERIFY(log.contains("Resultado : (ST0=$00, ST1=$00, ST2=$00) - (C=00, H=0, S=05, N=2)"));
    QVERIFY(
        log.contains("$0070 | 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 | AAAAAAAAAAAAAAAA"));
    // Kept for the next opening.
    v.I.AlEjecutar = [&](QDialog& D) {
      auto& p = dynamic_cast<TInfoFDC&>(D);
      p.show();
      // Only reads the fields: init() cleared the settings, so 250K and 4 come from the first
      // opening, even though that one returned Rejected.
      log = {p.VelC->currentText(), QString::number(p.SSecU->value())};
      p.hide();
      return int(QDialog::Rejected);
    };
    Act(*v.W, "Act_InfFDC")->trigger();
    QCOMPARE(log, (QStringList{"250K", "4"}));
  }
};

SECTORAMA_QTEST_MAIN(PruebaDisquete)
#include "prueba_disquete.moc"
