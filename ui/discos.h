#pragma once
// The disk chooser: the devices of the hardware layer in a list (the QL editions: name,
// LBA, CHS and Total columns) or a tree (the general edition), headings and device
// rows; OK only on a device row; anything but OK ends the calling action silently.
#include <QDialog>
#include <string>

class QDialogButtonBox;
class QPushButton;
class QTreeWidget;
class TInteraccion;

class TDiscos : public QDialog {
 public:
  TDiscos(QWidget* Padre, TInteraccion& I);
  // Fills the list, shows the dialog and returns the chosen device's bare name.
  std::string EligeDsk();

  QTreeWidget* Lista;  // "Arbol" in the general edition
  QPushButton* Aceptar;
  QPushButton* Cancelar;

 private:
  void Rellena();
  void ListaChange();
  TInteraccion& Inter_;
  bool Columnas_;
};

// Installs the device layer's hooks in the window: the chooser behind EligeDsk and
// the Cancel / Retry / Ignore box of a failed sector. Returns the chooser.
class TFondo;
TDiscos* InstalaDispositivos(TFondo& W, TInteraccion& I);

// What the sector box's answers leave for the rest of one action (each action starts
// afresh): "Ignore all" answers every later failure, and so does Cancel, so that an
// opening whose probes each read the failing sector asks once and then ends.
struct TRespuestasSector {
  bool IgnorarTodos = false;
  bool Cancelado = false;
};
TRespuestasSector& RespuestasSector();
