#include "ui/copia_disco.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "core/modelo.h"
#include "hardware/copia.h"
#include "ui/espera.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/textos.h"

namespace {

// The progress window from the first to the last byte, hidden on every way out. Cancel
// stops the copy between two runs of blocks; where Pregunta is not empty (a disk left
// written in part) only once the user confirms it.
class TProgresoCopia {
 public:
  // The window refuses to close while the copy runs (an action), so the device and
  // the file stay open until the last write has returned.
  TProgresoCopia(TFondo& W, TInteraccion& I, const QString& Texto, QString Pregunta = {})
      : W_(W), I_(I), Pregunta_(std::move(Pregunta)) {
    W_.Espera->setWindowTitle(Tq("Espera"));
    W_.Espera->Inicio(Texto, kMax, true);
    Reloj_.start();
  }
  ~TProgresoCopia() { W_.Espera->Final(); }
  TAvanceCopia Avance() {
    return {[this](int64_t H, int64_t T) {
      TEspera& e = *W_.Espera;
      e.Detalle(TextoAvance(H, T, Reloj_.elapsed()));
      e.Actualiza(T > 0 ? int(double(H) / double(T) * kMax) : kMax);
      if (!e.Cancelado() || H >= T) return;
      if (!Pregunta_.isEmpty() && !I_.Pregunta(&e, Pregunta_)) return e.Reanuda();
      W_.AnotaLog(Tq("Cancelado") + ": " + TextoAvance(H, T, 0));
      AbortoSilencioso();
    }};
  }

 private:
  static constexpr int kMax = 1000;
  TFondo& W_;
  TInteraccion& I_;
  QString Pregunta_;
  QElapsedTimer Reloj_;
};

// The map beside the image: IMAGE.map, unless a file of that name is something else
// than an earlier map (then no map: a host file is never replaced unasked).
std::string MapaDe(const QString& Imagen) {
  const QString m = Imagen + ".map";
  QFile f(m);
  if (!QFileInfo(m).isSymLink() && !f.exists()) return S(m);
  if (QFileInfo(m).isSymLink() || !f.open(QIODevice::ReadOnly)) return {};
  return f.read(10) == "# Mapfile." ? S(m) : std::string();
}

void InformaIgnorados(TFondo& W, TInteraccion& I, const TInformeCopia& Inf) {
  if (Inf.Ignorados.empty()) return;
  QString l;
  for (auto& s : Inf.Ignorados) l += " " + QString::number(s.LBA);
  const QString m =
      Q(Formato(T("Sectores ignorados: %d"), int64_t(Inf.Ignorados.size()))) + " (LBA" + l + ")";
  W.AnotaLog(m);
  I.Informa(&W, m);
}

}  // namespace

void LeeDiscoVentana(TFondo& W, TInteraccion& I) {
  if (!W.EligeDsk) {
    I.Informa(&W, Tq("El acceso a dispositivos no está disponible"));
    AbortoSilencioso();
  }
  const std::string nombre = W.EligeDsk();
  std::unique_ptr<TImagen> disp = TIm_Hardware::Crea(nombre);
  const QString fichero = I.EligeFicheroNuevo(&W, Tq("Leer disco"));
  if (fichero.isEmpty()) return;
  TInformeCopia inf;
  {
    TProgresoCopia p(W, I, Tq("Leyendo..."));
    inf = LeeDisco(*disp, S(fichero), MapaDe(fichero), p.Avance(), true);
  }
  InformaIgnorados(W, I, inf);
}

void EscribeDiscoVentana(TFondo& W, TInteraccion& I) {
  if (!W.DiscoActual) AbortoSilencioso();
  if (!W.EligeDsk) {
    I.Informa(&W, Tq("El acceso a dispositivos no está disponible"));
    AbortoSilencioso();
  }
  const std::string nombre = W.EligeDsk();
  // A whole disk is replaced: one wrong row in the chooser must not cost one.
  if (!I.Pregunta(&W, Q(Formato(T("¿Desea escribir la imagen en %s? Se perderá lo que contiene."),
                                nombre))))
    AbortoSilencioso();
  std::unique_ptr<TImagen> disp = TIm_Hardware::Crea(nombre);
  TInformeCopia inf;
  {
    TProgresoCopia p(W, I, Tq("Escribiendo..."),
                     Tq("¿Desea detener la escritura? El disco quedará escrito solo en parte."));
    inf = EscribeDisco(*W.DiscoActual->Hard, *disp, false, p.Avance());
  }
  InformaIgnorados(W, I, inf);
}
