/*
 * Shows the progress of a long operation that runs on the interface thread, and mirrors it to the
 * desktop launcher where D-Bus is built in. Inicio resets and shows the window, Actualiza moves
 * the bar and lets events through, and Final hides it. Cancelling only sets a flag: the operation
 * has to look at it between steps and stop itself. TProgreso wraps that order for step-counted
 * work, and TextoAvance words the progress of byte-counted work.
 */
#include "ui/espera.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/guardia.h"
#include "ui/textos.h"

#ifdef SECTORAMA_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace {
// The launcher's progress over the session bus; without a session bus, nothing.
void Lanzador(bool Visible, double Progreso) {
#ifdef SECTORAMA_DBUS
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage m = QDBusMessage::createSignal("/com/sectorama/launcherentry",
                                              "com.canonical.Unity.LauncherEntry", "Update");
  QVariantMap p;
  p.insert("progress", Progreso);
  p.insert("progress-visible", Visible);
  m << QString("application://%1.desktop").arg(QCoreApplication::applicationName()) << p;
  bus.send(m);
#else
  (void)Visible;
  (void)Progreso;
#endif
}
}  // namespace

TEspera::TEspera(QWidget* Padre) : QDialog(Padre) {
  setObjectName("Espera");
  setWindowTitle(Titulo());
  setWindowModality(Qt::WindowModal);
  Texto_ = new QLabel(this);
  Barra_ = new QProgressBar(this);
  Detalle_ = new QLabel(this);
  Detalle_->setObjectName("Detalle");
  Cancelar = new QPushButton(Tq("Cancelar"), this);
  Cancelar->setObjectName("Cancelar");
  connect(Cancelar, &QPushButton::clicked, this, [this] { PideCancelar(); });
  auto* v = new QVBoxLayout(this);
  v->addWidget(Texto_);
  v->addWidget(Barra_);
  v->addWidget(Detalle_);
  v->addWidget(Cancelar, 0, Qt::AlignRight);
  resize(360, 120);
}

// Clears what the previous operation left, since one window serves many. A Max of 0 makes the bar
// a busy indicator with no percentage.
void TEspera::Inicio(const QString& Texto, int Max, bool Cancelable) {
  Cancelable_ = Cancelable;
  Cancelar->setVisible(Cancelable);
  Cancelar->setEnabled(true);
  Texto_->setText(Texto);
  Barra_->setRange(0, Max);
  Barra_->setValue(0);
  Detalle_->clear();
  Cancelado_ = false;
  show();
  Lanzador(true, 0);
  // Gets the window painted before the first step, with user input held back until later.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TEspera::PideCancelar() {
  if (!Cancelable_) return;
  Cancelado_ = true;
  Cancelar->setEnabled(false);  // taken: the operation stops at its next step
}

void TEspera::Reanuda() {
  Cancelado_ = false;
  Cancelar->setEnabled(true);
}

void TEspera::Detalle(const QString& Texto) { Detalle_->setText(Texto); }
QString TEspera::Detalle() const { return Detalle_->text(); }

// For 1,000,000 of 10,000,000 bytes after 2000 ms, the rate is 500,000 bytes per second and
// 9,000,000 / 500,000 leaves 18 seconds, shown as 0:18.
QString TextoAvance(int64_t Hecho, int64_t Total, int64_t Ms) {
  const QLocale l;
  QString r =
      Q(Formato(T("%s de %s"), S(l.formattedDataSize(Hecho, 1)), S(l.formattedDataSize(Total, 1))));
  // With Hecho above zero the rate is too, so the division below is sound. A caller that passes 0
  // for Ms gets just the "done of total" part.
  if (Ms < 500 || Hecho <= 0) return r;  // too early for a rate worth showing
  const double ritmo = double(Hecho) * 1000.0 / double(Ms);
  const auto quedan = int64_t(double(Total - Hecho) / ritmo);
  // From an hour up, hours are added: 3725 seconds gives 1:02:05.
  const QString t = quedan >= 3600
                        ? QString("%1:%2:%3")
                              .arg(quedan / 3600)
                              .arg(quedan / 60 % 60, 2, 10, QChar('0'))
                              .arg(quedan % 60, 2, 10, QChar('0'))
                        : QString("%1:%2").arg(quedan / 60).arg(quedan % 60, 2, 10, QChar('0'));
  return r + QStringLiteral("  ·  ") + l.formattedDataSize(int64_t(ritmo), 1) + "/s" +
         QStringLiteral("  ·  ") + Q(Formato(T("quedan %s"), S(t)));
}

void TEspera::reject() {
  // Hiding here would let the main window take input while the operation goes on.
  PideCancelar();
}

void TEspera::Actualiza(int Paso) {
  Barra_->setValue(Paso);
  // Max 0 has no fraction to report, and the test avoids dividing by zero; step 250 of 1000 is
  // sent as 0.25.
  if (Barra_->maximum() > 0) Lanzador(true, double(Paso) / Barra_->maximum());
  // All events: the window is modal, so only its Cancel button takes input.
  QCoreApplication::processEvents();
}

void TEspera::Final() {
  hide();
  Lanzador(false, 0);
}

// Up to 20 steps no window appears and Paso does nothing, so such a run cannot be cancelled; 21
// steps show it.
TProgreso::TProgreso(TEspera& E, const QString& Texto, int Max) : E_(E), Visible_(Max > 20) {
  if (Visible_) E_.Inicio(Texto, Max, true);
}
// Runs during unwinding as well, so the abort raised in Paso also hides the window.
TProgreso::~TProgreso() {
  if (Visible_) E_.Final();
}
void TProgreso::Paso(int N) {
  if (!Visible_) return;
  // Events are let through only on steps 0, 8, 16 and so on, which keeps repainting cheap. A click
  // on Cancel after step 8 is therefore noticed at step 16, which then does not run.
  if ((N % 8) == 0) E_.Actualiza(N);
  if (E_.Cancelado()) AbortoSilencioso();
}
