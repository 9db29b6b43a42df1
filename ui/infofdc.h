#pragma once
// The controller panel ("InfoFDC"): the controls of every command, the buttons and the
// log. Its work is TPanelFDC's; the controls keep their values between openings.
#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TInteraccion;
class TPanelFDC;

class TInfoFDC : public QDialog {
 public:
  // Unidad gives the drive of the "Unidad" menu; Guarda runs a button's work through
  // the window's error handler.
  TInfoFDC(QWidget* Padre, TInteraccion& I, std::function<int()> Unidad,
           std::function<void(const std::function<void()>&)> Guarda);
  ~TInfoFDC() override;

  QComboBox *CodC, *VelC, *TamC;
  QSpinBox *PCilU, *PCabU, *ScilU, *SCabU, *SSecU, *GAP2U, *GAP3U, *Sec0U, *Sec1U, *RelU, *SaltoU;
  QPushButton *LimpiaLogs, *LimpiaBuf, *LeeSec, *EscribeSec, *LeeIDs, *FormPista, *VuelcaBuf,
      *Salir;
  QPlainTextEdit* Logs;
  TPanelFDC* Panel() { return Panel_.get(); }

 protected:
  void showEvent(QShowEvent* E) override;
  void hideEvent(QHideEvent* E) override;

 private:
  void Boton(QPushButton* B, const std::function<void()>& F);
  void LeeControles();
  TInteraccion& I_;
  std::function<int()> Unidad_;
  std::function<void(const std::function<void()>&)> Guarda_;
  std::unique_ptr<TPanelFDC> Panel_;
};
