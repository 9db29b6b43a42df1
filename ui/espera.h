#pragma once
// The progress window of long operations. While it is shown the main window takes no
// input but keeps painting: the operation lets pending paint events through.
#include <QDialog>

class QLabel;
class QProgressBar;

class TEspera : public QDialog {
 public:
  explicit TEspera(QWidget* Padre);
  void Inicio(const QString& Texto, int Max);
  void Actualiza(int Paso);
  void Final();

 private:
  QLabel* Texto_;
  QProgressBar* Barra_;
};

// Shows the progress window only when an operation has many steps; hides it on
// every way out.
class TProgreso {
 public:
  TProgreso(TEspera& E, const QString& Texto, int Max);
  ~TProgreso();
  void Paso(int N);
  TProgreso(const TProgreso&) = delete;
  TProgreso& operator=(const TProgreso&) = delete;

 private:
  TEspera& E_;
  bool Visible_;
};
