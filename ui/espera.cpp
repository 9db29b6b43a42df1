#include "ui/espera.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/textos.h"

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
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TEspera::Actualiza(int Paso) {
  Barra_->setValue(Paso);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TEspera::Final() { hide(); }

TProgreso::TProgreso(TEspera& E, const QString& Texto, int Max) : E_(E), Visible_(Max > 20) {
  if (Visible_) E_.Inicio(Texto, Max);
}
TProgreso::~TProgreso() {
  if (Visible_) E_.Final();
}
void TProgreso::Paso(int N) {
  if (Visible_ && (N % 8) == 0) E_.Actualiza(N);
}
