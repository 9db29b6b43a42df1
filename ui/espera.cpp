#include "ui/espera.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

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
  auto* v = new QVBoxLayout(this);
  v->addWidget(Texto_);
  v->addWidget(Barra_);
  resize(320, 90);
}

void TEspera::Inicio(const QString& Texto, int Max) {
  Texto_->setText(Texto);
  Barra_->setRange(0, Max);
  Barra_->setValue(0);
  show();
  Lanzador(true, 0);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TEspera::Actualiza(int Paso) {
  Barra_->setValue(Paso);
  if (Barra_->maximum() > 0) Lanzador(true, double(Paso) / Barra_->maximum());
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TEspera::Final() {
  hide();
  Lanzador(false, 0);
}

TProgreso::TProgreso(TEspera& E, const QString& Texto, int Max) : E_(E), Visible_(Max > 20) {
  if (Visible_) E_.Inicio(Texto, Max);
}
TProgreso::~TProgreso() {
  if (Visible_) E_.Final();
}
void TProgreso::Paso(int N) {
  if (Visible_ && (N % 8) == 0) E_.Actualiza(N);
}
