// The device actions in the window: the chooser's rows and buttons, Read disc and
// Write disc on a stand-in device whose sectors fail (the Cancel / Retry / Ignore box
// through the window's seam), and the window held while a copy runs.
#include <QAction>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>

#include "apoyo_ventana.h"
#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "tests/support/dispositivo_falso.h"
#include "ui/discos.h"
#include "ui/espera.h"
#include "ui/guardia.h"
#include "ui/textos.h"

namespace {

QAction* Accion(TFondo& W, const char* Es) {
  for (QAction* a : W.findChildren<QAction*>())
    if (QString(a->text()).remove('&') == Tq(Es)) return a;  // texts carry mnemonics
  return nullptr;
}

std::vector<uint8_t> Lee(const QString& F) {
  std::ifstream f(F.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void Escribe(const QString& F, const std::vector<uint8_t>& D) {
  std::ofstream(F.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(D.data()), std::streamsize(D.size()));
}

std::vector<uint8_t> Patron(size_t N, uint8_t S) {
  std::vector<uint8_t> v(N);
  for (size_t i = 0; i < N; ++i) v[i] = uint8_t(i / 512 + S);
  return v;
}

// The stand-in device "falso": the host file Disco, failing as Fallos says.
QString g_disco;
std::string g_fallos;
std::unique_ptr<TImagen> Falso(const std::string& P) {
  if (P != "/dev/falso") throw EImagen("no such device");
  auto d = std::make_unique<TIm_Falso>(g_disco.toStdString());
  PonFallos(*d, g_fallos);
  return d;
}

// Answers like the test's, and tries to start another action from inside a copy (the
// sector question comes while the copy runs).
struct TInteraccionInquieta : TInteraccionPrueba {
  TFondo* W = nullptr;
  int Imagenes = 0;
  QString EligeImagen(QWidget* P, const QString& T) override {
    ++Imagenes;
    return TInteraccionPrueba::EligeImagen(P, T);
  }
  TRespuestaError CancelaReintentaIgnora(QWidget* P, const QString& T) override {
    if (W) {
      if (QAction* a = Accion(*W, "Abrir imagen")) a->trigger();
    }
    return TInteraccionPrueba::CancelaReintentaIgnora(P, T);
  }
};

}  // namespace

class PruebaDispositivos : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;
  TIm_Hardware::TFabrica antes_ = nullptr;

 private slots:
  void init() {
    antes_ = TIm_Hardware::FabricaWin;
    TIm_Hardware::FabricaWin = &Falso;
    g_disco = tmp_.path() + "/disco";
    g_fallos.clear();
  }
  void cleanup() { TIm_Hardware::FabricaWin = antes_; }

  void elegidorFilasYBotones() {
    TIm_Hardware::FabricaWin = antes_;  // the real devices
    for (const TEdicion* e : {&EdicionImgQLEn(), &EdicionImgQL(), &EdicionImg()}) {
      TEdicionTemporal g(*e);
      TVentana v;
      auto* d = v.W->findChild<TDiscos*>("Discos");
      QVERIFY(d);
      QCOMPARE(d->windowTitle(), e->Ingles ? QString("Discs") : QString("Discos"));
      QCOMPARE(d->Cancelar->text(), e->Ingles ? QString("Cancel") : QString("Cancelar"));
      QCOMPARE(d->Lista->objectName(), e->EsQL ? QString("Lista") : QString("Arbol"));
      QCOMPARE(d->Aceptar->text(), e->Ingles ? QString("OK") : QString("Aceptar"));
      QString elegido, cabecera, titulo0, titulo3;
      bool alEmpezar = true, enCabecera = true, enFila = false;
      int filas = 0;
      v.I.AlEjecutar = [&](QDialog&) {
        QTreeWidgetItem* cab = d->Lista->topLevelItem(0);
        if (!cab) return int(QDialog::Rejected);
        cabecera = cab->text(0);
        titulo0 = d->Lista->headerItem()->text(0);
        titulo3 = d->Lista->headerItem()->text(3);
        alEmpezar = d->Aceptar->isEnabled();
        d->Lista->setCurrentItem(cab);
        enCabecera = d->Aceptar->isEnabled();
        filas = cab->childCount();
        if (filas == 0) return int(QDialog::Rejected);
        QTreeWidgetItem* f = cab->child(filas - 1);
        d->Lista->setCurrentItem(f);
        enFila = d->Aceptar->isEnabled();
        elegido = f->text(0);
        return int(QDialog::Accepted);
      };
      std::string r;
      try {
        r = v.W->EligeDsk();
      } catch (const EAbortoSilencioso&) {
      }
      QCOMPARE(cabecera, QString("Linux"));
      if (filas == 0) QSKIP("this machine lists no disks");
      if (e->EsQL) {
        QCOMPARE(titulo0, e->Ingles ? QString("Name") : QString("Nombre"));
        QCOMPARE(titulo3, QString("Total"));
      }
      QVERIFY(!alEmpezar);   // nothing chosen yet
      QVERIFY(!enCabecera);  // a heading
      QVERIFY(enFila);
      QCOMPARE(Q(r), elegido);
      // Cancel: the calling action ends without a word.
      v.I.AlEjecutar = [](QDialog&) { return int(QDialog::Rejected); };
      QVERIFY_THROWS_EXCEPTION(EAbortoSilencioso, v.W->EligeDsk());
      v.I.Visto.clear();
      Accion(*v.W, "Leer disco")->trigger();
      if (e->EsQL)  // without privileges (the test's probe says none)
        QCOMPARE(v.I.Visto, QStringList{"Informa: " + Tq("Para usar esta función hacen falta "
                                                         "privilegios administrativos.")});
      else
        QVERIFY(v.I.Visto.isEmpty());
    }
  }

  void leerDiscoReintentaIgnoraYCancela() {
    TEdicionTemporal g(EdicionImgQLEn());
    const auto datos = Patron(3 << 20, 1);
    Escribe(g_disco, datos);
    g_fallos = "r5x1,r3000";
    TInteraccionInquieta I;
    SondaPrivilegios = [] { return true; };
    TFondo w(&I);
    w.show();
    I.W = &w;
    w.EligeDsk = [] { return std::string("falso"); };
    I.Nuevo = tmp_.path() + "/copia.img";
    Escribe(I.Nuevo, std::vector<uint8_t>(5 << 20, 9));  // an older, larger file
    I.Reintentos = {TInteraccion::TRespuestaError::Reintentar,
                    TInteraccion::TRespuestaError::Ignorar};
    Accion(w, "Leer disco")->trigger();
    QVERIFY2(I.Errores().isEmpty(), qPrintable(I.Errores().join(", ")));
    QCOMPARE(I.Imagenes, 0);  // another action was held back
    QCOMPARE(I.Visto.filter("Sector: ").size(), 2);
    QCOMPARE(I.Visto.filter("Sector: ").first(), QString("Sector: Error leyendo sector LBA 5"));
    QCOMPARE(I.Visto.filter("Informa: ").last(), QString("Informa: Ignored sectors: 1 (LBA 3000)"));
    QVERIFY(I.Visto.filter("Guardar: Read disc").size() == 1);
    auto e = datos;
    std::fill_n(e.begin() + 3000 * 512, 512, 0);
    QVERIFY(Lee(I.Nuevo) == e);
    QVERIFY(QFileInfo::exists(I.Nuevo + ".map"));
    QVERIFY(w.Log().contains("Sector LBA 3000"));
    QVERIFY(!w.Espera->isVisible());

    // Cancel: the error of that sector, shown and logged; a file beside the image that
    // is not a map is left alone.
    I.Visto.clear();
    I.Nuevo = tmp_.path() + "/otra.img";
    Escribe(I.Nuevo + ".map", {'n', 'o', 't', 'a', 's'});
    Accion(w, "Leer disco")->trigger();
    QVERIFY(Lee(I.Nuevo + ".map") == (std::vector<uint8_t>{'n', 'o', 't', 'a', 's'}));
    QCOMPARE(I.Errores(), QStringList{"Error: Error leyendo sector LBA 5"});
    QVERIFY(I.Visto.filter("Guardar: ").size() == 1);
    QVERIFY(!w.Espera->isVisible());
    I.W = nullptr;
  }

  void unSectorQueFallaAlAbrirPreguntaUnaVez() {
    // Every probe of the identification reads sector 0: Cancel ends the opening, and
    // "Ignore all" opens it; either is asked once.
    Escribe(g_disco, std::vector<uint8_t>(2880 * 512, 0));
    g_fallos = "r0";
    using R = TInteraccion::TRespuestaError;
    for (const R r : {R::Cancelar, R::IgnorarTodos}) {
      TVentana v;
      v.W->EligeDsk = [] { return std::string("falso"); };
      v.I.Reintentos = {r};
      Act(*v.W, "Act_ADsk")->trigger();
      QCOMPARE(v.I.Visto.filter("Sector: ").size(), 1);
      QCOMPARE(v.I.Formularios, r == R::Cancelar ? 0 : 1);  // the opening dialog
      QCOMPARE(bool(v.W->DiscoActual), r != R::Cancelar);
      QVERIFY(v.I.Errores().isEmpty());
    }
  }

  void leerYEscribirDiscoSeCancelan() {
    // Esc, or closing the window, stops Read disc between two runs of blocks: the file
    // holds what was read and the map says where to go on; the window stays. Write disc
    // asks first: No goes on to the end.
    const auto datos = Patron(4 << 20, 3);
    Escribe(g_disco, datos);
    TVentana v;
    v.W->show();
    v.W->EligeDsk = [] { return std::string("falso"); };
    auto esc = [&] {
      QTimer::singleShot(0, v.W->Espera, [&] { QTest::keyClick(v.W->Espera, Qt::Key_Escape); });
    };
    for (const bool cierra : {false, true}) {
      v.I.Nuevo = tmp_.path() + QString("/parcial%1.img").arg(cierra);
      if (cierra)
        QTimer::singleShot(0, v.W->Espera, [&] { v.W->close(); });
      else
        esc();
      Accion(*v.W, "Leer disco")->trigger();
      QVERIFY2(v.I.Errores().isEmpty(), qPrintable(v.I.Errores().join(", ")));
      QVERIFY(Lee(v.I.Nuevo).size() < datos.size());
      QVERIFY(Lee(v.I.Nuevo + ".map").size() > 0);
      QVERIFY(!v.W->Espera->isVisible());
      QVERIFY(v.W->isVisible());
    }
    QVERIFY(v.W->Log().contains("Cancelado: "));

    const auto img = Patron(1440 * 512, 7);
    v.Abre([&] { return AbreFlujo(std::make_unique<TMemoryStream>(img)); });
    const QString q =
        "Pregunta: ¿Desea detener la escritura? El disco quedará escrito solo en parte.";
    for (const bool para : {false, true}) {
      Escribe(g_disco, std::vector<uint8_t>(2880 * 512, 0));
      v.I.Visto.clear();
      v.I.Respuestas = {true, para};
      esc();
      Accion(*v.W, "Escribir disco")->trigger();
      QCOMPARE(v.I.Visto.filter(q).size(), 1);
      QVERIFY(v.I.Errores().isEmpty());
      const auto r = Lee(g_disco);
      QCOMPARE(std::equal(img.begin(), img.end(), r.begin()), !para);
      QVERIFY(!v.W->Espera->isVisible());
    }
    // The line under the bar.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    QCOMPARE(TextoAvance(3 << 19, 3 << 20, 100), QString("1,5 MiB de 3,0 MiB"));
    QCOMPARE(TextoAvance(3 << 19, 3 << 20, 1000),
             QString("1,5 MiB de 3,0 MiB  ·  1,5 MiB/s  ·  quedan 0:01"));
    QCOMPARE(TextoAvance(1 << 20, int64_t(1) << 40, 1000).section("  ·  ", 2),
             QString("quedan 291:16:15"));
    QLocale::setDefault(QLocale::system());
  }

  void escribirDiscoConfirmaYComprueba() {
    TEdicionTemporal g(EdicionImgQL());
    Escribe(g_disco, std::vector<uint8_t>(2880 * 512, 0));
    const auto img = Patron(1440 * 512, 7);
    TVentana v;
    v.Abre([&] { return AbreFlujo(std::make_unique<TMemoryStream>(img)); });
    QVERIFY(v.I.Errores().isEmpty());
    SondaPrivilegios = [] { return true; };
    v.W->Priv = true;
    v.W->EligeDsk = [] { return std::string("falso"); };
    QAction* escribir = Accion(*v.W, "Escribir disco");
    QVERIFY(escribir->isEnabled());
    // Not confirmed: nothing written.
    escribir->trigger();
    QCOMPARE(v.I.Visto.filter("Pregunta: ").size(), 1);
    QVERIFY(Lee(g_disco) == std::vector<uint8_t>(2880 * 512, 0));
    // Confirmed, one sector that cannot be written ignored.
    g_fallos = "w100";
    v.I.Respuestas = {true};
    v.I.Reintentos = {TInteraccion::TRespuestaError::Ignorar};
    escribir->trigger();
    QVERIFY2(v.I.Errores().isEmpty(), qPrintable(v.I.Errores().join(", ")));
    auto r = Lee(g_disco);
    auto e = img;
    std::fill_n(e.begin() + 100 * 512, 512, 0);
    QVERIFY(std::equal(e.begin(), e.end(), r.begin()));
    QVERIFY(v.I.Visto.last().startsWith("Informa: Sectores ignorados: 1"));
    // A smaller device: refused, the progress window hidden again.
    Escribe(g_disco, std::vector<uint8_t>(1000 * 512, 0));
    v.I.Respuestas = {true};
    escribir->trigger();
    QCOMPARE(v.I.Errores().last(), QString("Error: Medio físico no compatible"));
    QVERIFY(!v.W->Espera->isVisible());
  }
};

SECTORAMA_QTEST_MAIN(PruebaDispositivos)
#include "prueba_dispositivos.moc"
