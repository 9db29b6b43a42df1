/*
 * Geometry travels between the global FMTActual and the dialog's widgets. showEvent copies it into
 * the fields, a chosen preset overwrites just the fields, and accept copies them back, so
 * rejecting the dialog leaves FMTActual as it was. The combo boxes carry meaning by position:
 * their indexes, not their texts, are what is stored.
 */
#include "ui/formato.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include "hardware/bajo_nivel.h"
#include "hardware/panel_fdc.h"

namespace {

QComboBox* Lista(QWidget* Padre, std::initializer_list<const char*> Items) {
  auto* c = new QComboBox(Padre);
  for (const char* i : Items) c->addItem(QString::fromUtf8(i));
  c->setEditable(false);
  return c;
}

QSpinBox* Cifra(QWidget* Padre, int Min, int Max) {
  auto* s = new QSpinBox(Padre);
  s->setRange(Min, Max);
  return s;
}

}  // namespace

TFormato::TFormato(QWidget* Padre) : QDialog(Padre) {
  setWindowTitle("Formato");
  auto* f = new QFormLayout(this);
  // The order matters: accept multiplies this index by fdc::kMFM, so index 0 stores 0 and index 1
  // stores kMFM.
  CodC = Lista(this, {kCodificaciones[0], kCodificaciones[1]});
  VelC = Lista(this, {kVelocidades[0], kVelocidades[1], kVelocidades[2], kVelocidades[3]});
  ScilU = Cifra(this, 1, 82);
  SCabU = Cifra(this, 1, 2);
  SSecU = Cifra(this, 1, 255);
  TamC = new QComboBox(this);
  for (const char* t : kTamanos) TamC->addItem(t);
  GAP3U = Cifra(this, 0, 255);
  FPC = new QComboBox(this);
  // Entries follow Preajustes(), since Preajuste uses the chosen index to look up the geometry.
  for (const TPreajuste& p : Preajustes()) FPC->addItem(QString::fromUtf8(p.Nombre));
  f->addRow(QString::fromUtf8("Codificación:"), CodC);
  f->addRow("Velocidad:", VelC);
  f->addRow("Cilindros:", ScilU);
  f->addRow("Cabezas:", SCabU);
  f->addRow("Sectores:", SSecU);
  f->addRow(QString::fromUtf8("Tamaño:"), TamC);
  f->addRow("GAP3-F:", GAP3U);
  f->addRow("F. predefinidos:", FPC);
  auto* b = new QDialogButtonBox(this);
  b->addButton("Aceptar", QDialogButtonBox::AcceptRole)->setDefault(true);
  b->addButton("Cancelar", QDialogButtonBox::RejectRole);
  connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(b, &QDialogButtonBox::rejected, this, &QDialog::reject);
  f->addRow(b);
  // activated fires on the user's choice only, so the setCurrentIndex(-1) in showEvent does not
  // load a preset.
  connect(FPC, &QComboBox::activated, this, [this](int I) { Preajuste(I); });
}

void TFormato::showEvent(QShowEvent* E) {
  const TFMT& m = FMTActual;
  FPC->setCurrentIndex(-1);
  CodC->setCurrentIndex(m.F ? 1 : 0);
  VelC->setCurrentIndex(m.D);
  // The spin boxes clamp to their ranges: a stored C of 90 would show as 82, and accepting would
  // then store 82.
  ScilU->setValue(m.C);
  SCabU->setValue(m.H);
  SSecU->setValue(m.S);
  TamC->setCurrentIndex(m.N);
  GAP3U->setValue(m.G3);
  QDialog::showEvent(E);
}

void TFormato::Preajuste(int I) {
  if (I < 0 || size_t(I) >= Preajustes().size()) return;
  const TFMT& p = Preajustes()[size_t(I)].F;
  CodC->setCurrentIndex(p.F ? 1 : 0);
  VelC->setCurrentIndex(p.D);
  ScilU->setValue(p.C);
  SCabU->setValue(p.H);
  SSecU->setValue(p.S);
  TamC->setCurrentIndex(p.N);
  GAP3U->setValue(p.G3);
}

void TFormato::accept() {
  TFMT& m = FMTActual;
  m.F = CodC->currentIndex() * fdc::kMFM;
  m.D = VelC->currentIndex();
  m.C = ScilU->value();
  m.H = SCabU->value();
  m.S = SSecU->value();
  m.N = TamC->currentIndex();
  m.G3 = GAP3U->value();
  QDialog::accept();
}
