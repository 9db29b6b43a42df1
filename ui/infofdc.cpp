/*
 * Lays out a dialog of controls, buttons and a log, and passes their work to a TPanelFDC that
 * lives only while the dialog is shown. The values are kept in the shared AjustesPanel(): the
 * constructor fills the controls from it, and LeeControles writes them back before a command runs
 * and when the dialog hides. showEvent builds the panel and hideEvent frees it, so a command needs
 * a shown dialog. Building the panel and running its commands both go through Guarda_, and the
 * panel's messages return through a callback into Logs.
 */
#include "ui/infofdc.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "hardware/panel_fdc.h"
#include "ui/interaccion.h"
#include "ui/textos.h"

namespace {

// The range has to be set before the value: a new QSpinBox stops at 99, so a stored 200 would be
// cut to 99 if it were set first.
QSpinBox* Cifra(QWidget* Padre, int Min, int Max, int Valor) {
  auto* s = new QSpinBox(Padre);
  s->setRange(Min, Max);
  s->setValue(Valor);
  return s;
}

// Valor is the position in Items, and that same index is what LeeControles stores back. N must not
// exceed the length of Items, since the array carries no length of its own.
QComboBox* Lista(QWidget* Padre, const char* const* Items, int N, int Valor) {
  auto* c = new QComboBox(Padre);
  for (int i = 0; i < N; ++i) c->addItem(Items[i]);
  c->setCurrentIndex(Valor);
  return c;
}

// A group of labelled controls.
QGroupBox* Grupo(QWidget* Padre, const char* Titulo,
                 std::initializer_list<std::pair<const char*, QWidget*>> Filas) {
  auto* g = new QGroupBox(QString::fromUtf8(Titulo), Padre);
  auto* l = new QGridLayout(g);
  int i = 0;
  for (auto& [t, w] : Filas) {
    l->addWidget(new QLabel(QString::fromUtf8(t), g), i, 0);
    // The increment comes here, after the label has used i, so a label and its control share a
    // row.
    l->addWidget(w, i++, 1);
  }
  return g;
}

}  // namespace

TInfoFDC::TInfoFDC(QWidget* Padre, TInteraccion& I, std::function<int()> Unidad,
                   std::function<void(const std::function<void()>&)> Guarda)
    : QDialog(Padre), I_(I), Unidad_(std::move(Unidad)), Guarda_(std::move(Guarda)) {
  setWindowTitle("InfoFDC");
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  resize(537, 449);
  const TAjustesPanel& a = AjustesPanel();
  CodC = Lista(this, kCodificaciones, 2, a.Cod);
  VelC = Lista(this, kVelocidades, 4, a.Vel);
  PCilU = Cifra(this, 0, 82, a.PCil);
  PCabU = Cifra(this, 0, 1, a.PCab);
  ScilU = Cifra(this, 0, 82, a.SCil);
  SCabU = Cifra(this, 0, 1, a.SCab);
  SSecU = Cifra(this, 0, 255, a.SSec);
  TamC = Lista(this, kTamanos, 8, a.Tam);
  GAP2U = Cifra(this, 0, 255, a.Gap2);
  GAP3U = Cifra(this, 0, 255, a.Gap3);
  Sec0U = Cifra(this, 0, 255, a.Sec0);
  Sec1U = Cifra(this, 0, 255, a.Sec1);
  RelU = Cifra(this, 0, 255, a.Rel);
  SaltoU = Cifra(this, 1, 5, a.Salto);
  auto* g = new QGridLayout(this);
  g->addWidget(Grupo(this, "Tipo:", {{"Codificación:", CodC}, {"Velocidad:", VelC}}), 0, 0);
  g->addWidget(Grupo(this, "Pista:", {{"Cilindro:", PCilU}, {"Cabeza:", PCabU}}), 0, 1);
  g->addWidget(
      Grupo(this, "Sector:",
            {{"Cilindro:", ScilU}, {"Cabeza:", SCabU}, {"Sector:", SSecU}, {"Tamaño:", TamC}}),
      0, 2);
  g->addWidget(Grupo(this, "GAPs:", {{"GAP3-RW:", GAP2U}, {"GAP3-F:", GAP3U}}), 1, 0);
  g->addWidget(Grupo(this, "Formato:",
                     {{"Sector Ini.:", Sec0U},
                      {"Sector Fin.:", Sec1U},
                      {"Relleno:", RelU},
                      {"Salto:", SaltoU}}),
               1, 1);
  auto* botones = new QGridLayout;
  auto boton = [&](const char* T, int F, int C) {
    auto* b = new QPushButton(T, this);
    // Buttons in a QDialog are auto-default, so Enter in a number field could otherwise press one
    // of them and start a command such as a write or a format.
    b->setAutoDefault(false);
    botones->addWidget(b, F, C);
    return b;
  };
  LimpiaLogs = boton("Limpia Logs", 0, 0);
  LimpiaBuf = boton("Limpia Buf.", 0, 1);
  LeeSec = boton("Lee Sec.", 1, 0);
  EscribeSec = boton("Escribe Sec.", 1, 1);
  LeeIDs = boton("Lee IDs", 2, 0);
  FormPista = boton("Form. Pista", 2, 1);
  VuelcaBuf = boton("Vuelca Buf.", 3, 0);
  Salir = boton("Salir", 3, 1);
  g->addLayout(botones, 1, 2);
  Logs = new QPlainTextEdit(this);
  Logs->setReadOnly(true);
  Logs->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(13);
  Logs->setFont(f);
  g->addWidget(Logs, 2, 0, 1, 3);
  // The log row takes the spare height when the dialog grows; the controls above keep theirs.
  g->setRowStretch(2, 1);

  // Closing and clearing the log need no panel, so they are connected directly and work even when
  // Panel_ is null.
  connect(Salir, &QPushButton::clicked, this, &QDialog::reject);
  connect(LimpiaLogs, &QPushButton::clicked, Logs, &QPlainTextEdit::clear);
  Boton(LeeSec, [this] { Panel_->LeeSec(); });
  Boton(EscribeSec, [this] { Panel_->EscribeSec(); });
  Boton(LeeIDs, [this] { Panel_->LeeIDs(); });
  Boton(FormPista, [this] { Panel_->FormateaPista(); });
  Boton(VuelcaBuf, [this] { Panel_->VuelcaBuf(); });
  Boton(LimpiaBuf, [this] {
    const auto r = I_.PideTexto(this, "Buffer interno", "Byte de relleno", "$F6");
    if (!r) return;
    if (!LeeEnteroPanel(S(*r))) I_.Error(this, QString::fromUtf8("Número no válido"));
    Panel_->LimpiaBuf(S(*r));
  });
}

// Defined here because the header only declares TPanelFDC, and unique_ptr needs the complete type
// to delete it.
TInfoFDC::~TInfoFDC() = default;

// F is copied into the connection and outlives this call. The inner lambda captures by reference,
// so Guarda_ must run it before returning. Panel_ is null when building it in showEvent raised;
// the button then does nothing.
void TInfoFDC::Boton(QPushButton* B, const std::function<void()>& F) {
  connect(B, &QPushButton::clicked, this, [this, F] {
    Guarda_([&] {
      if (!Panel_) return;
      LeeControles();
      F();
    });
  });
}

void TInfoFDC::LeeControles() {
  TAjustesPanel& a = AjustesPanel();
  // The values go in by position, so their order must follow the fields of TAjustesPanel. Lists
  // are stored as indexes, numbers as their values.
  a = {CodC->currentIndex(), VelC->currentIndex(), PCilU->value(), PCabU->value(),
       ScilU->value(),       SCabU->value(),       SSecU->value(), TamC->currentIndex(),
       GAP2U->value(),       GAP3U->value(),       Sec0U->value(), Sec1U->value(),
       RelU->value(),        SaltoU->value()};
}

void TInfoFDC::showEvent(QShowEvent* E) {
  QDialog::showEvent(E);
  // Cleared before the panel is built, so that whatever its constructor logs stays visible.
  Logs->clear();
  Guarda_([&] {
    Panel_ = std::make_unique<TPanelFDC>(
        Unidad_(), AjustesPanel(), [this](const std::string& L) { Logs->appendPlainText(Q(L)); });
  });
}

void TInfoFDC::hideEvent(QHideEvent* E) {
  LeeControles();
  Panel_.reset();  // closes the drive
  QDialog::hideEvent(E);
}
