#include "ui/arranque.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <cstdio>

#include "core/edicion.h"
#include "core/modelo.h"
#include "hardware/fdc.h"
#include "hardware/instalacion.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/iconos.h"
#include "ui/interaccion.h"
#include "ui/textos.h"

namespace {

TFondo* g_principal = nullptr;

// The last line of the error guard: an exception that slipped past a handler is shown
// like any other instead of ending the program.
class TAplicacion : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* O, QEvent* E) override {
    bool r = false;
    ::Guarda([&] { r = QApplication::notify(O, E); },
             [](const QString& M) {
               if (g_principal)
                 g_principal->MuestraError(M);
               else
                 std::fprintf(stderr, "%s\n", M.toLocal8Bit().constData());
             });
    return r;
  }
};

// Unattended runs (--dump-tree, --screenshot): no box waits for a user.
class TInteraccionConsola : public TInteraccion {
 public:
  bool Pregunta(QWidget*, const QString&) override { return false; }
  void Informa(QWidget*, const QString& T) override { Dice(T); }
  void Error(QWidget*, const QString& T) override {
    Dice(T);
    ++Errores;
  }
  std::optional<QString> PideTexto(QWidget*, const QString&, const QString&,
                                   const QString&) override {
    return std::nullopt;
  }
  QString EligeCarpeta(QWidget*, const QString&) override { return {}; }
  QStringList EligeFicheros(QWidget*, const QString&) override { return {}; }
  QString EligeImagen(QWidget*, const QString&) override { return {}; }
  QString EligeFicheroNuevo(QWidget*, const QString&) override { return {}; }
  TRespuestaSobre PreguntaSobreescribir(QWidget*, const QString&) override {
    return TRespuestaSobre::Cancelar;
  }
  TRespuestaFallo ErrorDeFichero(QWidget* P, const QString& T) override {
    Error(P, T);
    return TRespuestaFallo::Cancelar;
  }
  TRespuestaError CancelaReintentaIgnora(QWidget*, const QString& T) override {
    Dice(T);
    return TRespuestaError::Cancelar;
  }
  int Ejecuta(QDialog&) override { return QDialog::Rejected; }
  bool Abre(const QUrl&) override { return false; }
  int Errores = 0;

 private:
  static void Dice(const QString& T) { std::fprintf(stderr, "%s\n", T.toLocal8Bit().constData()); }
};

}  // namespace

bool CargaTraduccionesQt() {
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  bool algo = false;
  for (const char* nombre : {"qtbase", "qt"}) {
    auto* t = new QTranslator(qApp);
    if (t->load(QLocale(QLocale::Spanish, QLocale::Spain), nombre, "_", dir) &&
        QCoreApplication::installTranslator(t)) {
      algo = true;
      break;  // qt_es includes qtbase_es: one of them is enough
    }
    delete t;
  }
  return algo;
}

int Arranca(int argc, char** argv, const TEdicion& E) {
  UsaEdicion(E);
  InstalaDispositivos();
  TAplicacion app(argc, argv);
  app.setApplicationName(Q(E.Nombre));
  app.setApplicationVersion(SECTORAMA_VERSION);
  app.setOrganizationName("Sectorama");  // settings in ~/.config/Sectorama/
  // No display name: Qt would append it to every caption ("Sectorama - x — Sectorama").
  app.setDesktopFileName(E.EsQL ? (E.Ingles ? "org.sectorama.ImgQLEn" : "org.sectorama.ImgQL")
                                : "org.sectorama.Img");
  if (!E.Ingles && !CargaTraduccionesQt())
    std::fprintf(stderr, "Qt's Spanish translations are not installed (qt6-translations-l10n)\n");
  app.setWindowIcon(IconoPropio(icDisco));
  PreparaTemaIconos();

  bool volcar = false;
  QString virtuales;
  QString captura, imagen;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--dump-tree")
      volcar = true;
    else if (args[i] == "--screenshot" && i + 1 < args.size())
      captura = args[++i];
    else if (args[i] == "--virtual-floppy" && i + 1 < args.size())
      virtuales = args[++i];
    else if (args[i] == "--")
      continue;
    else if (imagen.isEmpty())
      imagen = args[i];
  }
  // The floppy-controller check comes before any window (the menu and the chooser
  // depend on it); a virtual drive that cannot be attached is said and left out.
  try {
    if (!virtuales.isEmpty()) fdc::AdjuntaVirtuales(S(virtuales));
  } catch (const EModelo& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  fdc::Comprueba();
  const bool desatendido = volcar || !captura.isEmpty();
  // An unattended run neither reads nor changes the user's remembered window.
  QTemporaryDir ajustes;
  if (desatendido)
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ajustes.path());
  TInteraccionConsola consola;
  TFondo w(desatendido ? &consola : nullptr);
  g_principal = &w;
  w.show();
  if (!imagen.isEmpty())
    QTimer::singleShot(0, &w, [&] { w.Guarda([&] { w.AbreFichero(imagen, false); }); });
  int codigo = 0;
  if (desatendido) {
    // Once the window has been shown and painted with the image open.
    QTimer::singleShot(400, &w, [&] {
      // The first partition selected, so that the list shows its entries.
      if (w.DiscoActual && !w.DiscoActual->Particiones.empty())
        w.SeleccionaNodo(w.DiscoActual->Particiones.front().get());
      w.repaint();
      QApplication::processEvents();
      if (volcar) std::fputs(w.TextoArbol().toUtf8().constData(), stdout);
      if (!captura.isEmpty() && !w.grab().save(captura)) {
        std::fprintf(stderr, "cannot save %s\n", captura.toLocal8Bit().constData());
        codigo = 1;
      }
      if (consola.Errores) codigo = 1;
      std::fflush(stdout);
      w.close();
    });
  }
  const int r = app.exec();
  g_principal = nullptr;
  return codigo ? codigo : r;
}
