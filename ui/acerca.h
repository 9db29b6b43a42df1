/*
 * Declares a dialog that its constructor fills completely, with its labels left public for outside
 * code.
 */
#pragma once
// The About box.
#include <QDialog>

class QLabel;
class TInteraccion;

// The build's version ("1.0").
QString VersionPrograma();

class TAcerca : public QDialog {
 public:
  TAcerca(QWidget* Padre, TInteraccion& I);
  QLabel* Titulo;
  QLabel* Enlace;
  QLabel* Version;
  static constexpr const char* Correo = "sectorama@example.org";
};
