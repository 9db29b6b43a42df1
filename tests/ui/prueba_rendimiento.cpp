// Opening a disc of 100,000 entries: the time from choosing it to a painted tree, and
// the time to list a directory of 10,000 entries. The figures go to the test's output.
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QtTest>

#include "apoyo_ventana.h"
#include "core/edicion.h"
#include "editions/ediciones.h"
#include "ui/models/modelo_lista.h"

namespace {
// Notes the moment a widget has been painted.
struct TPintado : QObject {
  bool Pintado = false;
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::Paint) Pintado = true;
    return false;
  }
};

// 100,000 entries: 1,000 directories of 90 files, each with a subdirectory, and one
// directory of 10,000 files.
std::unique_ptr<TDiscoFalso> DiscoGrande(TArchivo*& Grande) {
  auto d = std::make_unique<TDiscoFalso>();
  TSisFalso& s = d->Sis();
  TArchivo& r = d->Raiz();
  for (int i = 0; i < 1000; ++i) {
    TArchivo& dir = s.Dir(r, "dir" + std::to_string(i));
    s.Dir(dir, "sub");
    for (int j = 0; j < 88; ++j) s.Fichero(dir, 'f' + std::to_string(j) + "_bas", {}, 45000 + j);
  }
  TArchivo& g = s.Dir(r, "grande");
  for (int j = 0; j < 10000; ++j) s.Fichero(g, 'g' + std::to_string(j) + "_txt", {}, 45000.25);
  Grande = &g;
  return d;
}

double Espera(TPintado& P, QElapsedTimer& T) {
  while (!P.Pintado && T.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return T.nsecsElapsed() / 1e6;
}
}  // namespace

class PruebaRendimiento : public QObject {
  Q_OBJECT

 private slots:
  void aperturaYListaGrandes() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TArchivo* grande = nullptr;
    double construir = 0;
    TPintado arbol;
    w.Arbol->viewport()->installEventFilter(&arbol);
    QElapsedTimer t;
    t.start();
    // The file system's part (building the tree of entries) runs in the opening, as a
    // real file system's constructor does.
    v.Abre([&] {
      QElapsedTimer c;
      c.start();
      auto d = DiscoGrande(grande);
      construir = c.nsecsElapsed() / 1e6;
      return d;
    });
    const double abrir = Espera(arbol, t);
    QVERIFY(arbol.Pintado);
    QCOMPARE(w.Arbol->topLevelItem(0)->child(0)->childCount(), 1001);

    TPintado lista;
    w.Lista->viewport()->installEventFilter(&lista);
    t.restart();
    v.Nodo(grande);
    const double listar = Espera(lista, t);
    QVERIFY(lista.Pintado);
    QCOMPARE(w.Modelo->rowCount(), 10000);

    // Selecting all rows and scrolling to the end.
    t.restart();
    w.Lista->selectAll();
    w.Lista->scrollToBottom();
    lista.Pintado = false;
    const double todo = Espera(lista, t);

    qInfo("open to painted tree, 100,000 entries (2,002 directory nodes): %.1f ms", abrir);
    qInfo("  of which the file system building its entries: %.1f ms", construir);
    qInfo("select a 10,000-entry directory to painted list: %.1f ms", listar);
    qInfo("select all 10,000 rows and scroll to the end: %.1f ms", todo);
    // Generous bounds, so that a sanitizer build passes too: a moment, not a freeze.
    QVERIFY2(abrir < 3000, "the tree took too long");
    QVERIFY2(listar < 1000, "the list took too long");
  }

  // The worst case for the tree: 100,000 entries that are all directories.
  void arbolDeCienMilDirectorios() {
    TEdicionTemporal g(EdicionImgQLEn());
    TVentana v;
    TFondo& w = *v.W;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TPintado arbol;
    w.Arbol->viewport()->installEventFilter(&arbol);
    QElapsedTimer t;
    t.start();
    v.Abre([] {
      auto disco = std::make_unique<TDiscoFalso>();
      TSisFalso& s = disco->Sis();
      for (int i = 0; i < 10000; ++i) {
        TArchivo& d = s.Dir(disco->Raiz(), 'd' + std::to_string(i));
        for (int j = 0; j < 9; ++j) s.Dir(d, 's' + std::to_string(j));
      }
      return disco;
    });
    const double abrir = Espera(arbol, t);
    QVERIFY(arbol.Pintado);
    qInfo("open to painted tree (100,000 directory nodes): %.1f ms", abrir);
    QVERIFY2(abrir < 10000, "the tree took too long");
  }
};

SECTORAMA_QTEST_MAIN(PruebaRendimiento)
#include "prueba_rendimiento.moc"
