#include "ui/espera.h"

#include <QCoreApplication>
#include <QLabel>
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
  Cancelar = new QPushButton(Tq("Cancelar"), this);
  Cancelar->setObjectName("Cancelar");
  connect(Cancelar, &QPushButton::clicked, this, [this] { PideCancelar(); });
  auto* v = new QVBoxLayout(this);
  v->addWidget(Texto_);
  v->addWidget(Barra_);
  v->addWidget(Cancelar, 0, Qt::AlignRight);
  resize(360, 120);
}

void TEspera::Inicio(const QString& Texto, int Max, bool Cancelable) {
  Cancelable_ = Cancelable;
  Cancelar->setVisible(Cancelable);
  Cancelar->setEnabled(true);
  Texto_->setText(Texto);
  Barra_->setRange(0, Max);
  Barra_->setValue(0);
  Cancelado_ = false;
  show();
  Lanzador(true, 0);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TEspera::PideCancelar() {
  if (!Cancelable_) return;
  Cancelado_ = true;
  Cancelar->setEnabled(false);  // taken: the operation stops at its next step
}

void TEspera::reject() {
  // Hiding here would let the main window take input while the operation goes on.
  PideCancelar();
}

void TEspera::Actualiza(int Paso) {
  Barra_->setValue(Paso);
  if (Barra_->maximum() > 0) Lanzador(true, double(Paso) / Barra_->maximum());
  // All events: the window is modal, so only its Cancel button takes input.
  QCoreApplication::processEvents();
}

void TEspera::Final() {
  hide();
  Lanzador(false, 0);
}

TProgreso::TProgreso(TEspera& E, const QString& Texto, int Max) : E_(E), Visible_(Max > 20) {
  if (Visible_) E_.Inicio(Texto, Max, true);
}
TProgreso::~TProgreso() {
  if (Visible_) E_.Final();
}
void TProgreso::Paso(int N) {
  if (!Visible_) return;
  if ((N % 8) == 0) E_.Actualiza(N);
  if (E_.Cancelado()) AbortoSilencioso();
}
