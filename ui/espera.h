#pragma once
// The progress window of long operations. While it is shown the main window takes no
// input but keeps painting: the operation lets pending paint events through. It stays
// up until the operation ends: Esc and the window manager's close mean Cancel, so the
// main window never takes input while the operation still changes the model.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TEspera : public QDialog {
 public:
  explicit TEspera(QWidget* Padre);
  // Cancelable: shows Cancel, for operations that look at Cancelado() between steps.
  void Inicio(const QString& Texto, int Max, bool Cancelable = false);
  void Actualiza(int Paso);
  void Final();
  // Cancel was pressed since Inicio; the operation stops before its next step.
  bool Cancelado() const { return Cancelado_; }
  // What Cancel does; nothing for an operation that cannot stop.
  void PideCancelar();
  // The user chose to go on after all (asked whether to stop halfway).
  void Reanuda();
  // The line under the bar: bytes done, rate and time left.
  void Detalle(const QString& Texto);
  QString Detalle() const;
  QPushButton* Cancelar;

 protected:
  void reject() override;  // Esc; QDialog's close event comes here too

 private:
  bool Cancelable_ = false;
  bool Cancelado_ = false;
  QLabel* Texto_;
  QProgressBar* Barra_;
  QLabel* Detalle_;
};

// "1,5 MiB de 3 MiB · 2 MiB/s · quedan 0:01": Hecho of Total bytes after Ms milliseconds.
QString TextoAvance(int64_t Hecho, int64_t Total, int64_t Ms);

// Shows the progress window only when an operation has many steps; hides it on
// every way out.
class TProgreso {
 public:
  TProgreso(TEspera& E, const QString& Texto, int Max);
  ~TProgreso();
  // Before step N: ends the operation silently when Cancel was pressed, so that it
  // stops between files, never in the middle of one.
  void Paso(int N);
  TProgreso(const TProgreso&) = delete;
  TProgreso& operator=(const TProgreso&) = delete;

 private:
  TEspera& E_;
  bool Visible_;
};
