#pragma once
// The floppy geometry dialog ("Formato"): shows the current floppy format each time it
// opens and stores the fields into it on "Aceptar". The preset list fills the fields.
#include <QDialog>

class QComboBox;
class QSpinBox;

class TFormato : public QDialog {
 public:
  explicit TFormato(QWidget* Padre);
  QComboBox *CodC, *VelC, *TamC, *FPC;
  QSpinBox *ScilU, *SCabU, *SSecU, *GAP3U;

  void accept() override;  // "Aceptar": the fields become the current format

 protected:
  void showEvent(QShowEvent* E) override;

 private:
  void Preajuste(int I);
};
