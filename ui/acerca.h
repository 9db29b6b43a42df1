#pragma once
// The About box.
#include <QDialog>

class QLabel;
class TInteraccion;

class TAcerca : public QDialog {
 public:
  TAcerca(QWidget* Padre, TInteraccion& I);
  QLabel* Titulo;
  QLabel* Enlace;
  static constexpr const char* Correo = "sectorama@example.org";
};
