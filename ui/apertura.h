#pragma once
// The opening dialog: builds the disc of an image file or a device, shows the
// recognised image type, partition scheme and each partition's file system, and hands
// the new disc over only when the user confirms.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QTreeWidget;
class TDisco;
struct CDisco;
struct CIm_Virtual;
class TEspera;
class TInteraccion;

class TImagenes : public QDialog {
 public:
  // Builds the disc of a host file name, or of "*" and a device name.
  using TAbridor = std::function<std::unique_ptr<TDisco>(const std::string& Nombre)>;
  static std::unique_ptr<TDisco> AbreNombre(const std::string& Nombre);

  // The image type and scheme the user chose in the dialog, where they differ from the
  // recognised ones (null: as recognised).
  struct TEleccion {
    const CIm_Virtual* Imagen = nullptr;
    const CDisco* Esquema = nullptr;
    bool Vacia() const { return !Imagen && !Esquema; }
  };
  using TAbridorElegido =
      std::function<std::unique_ptr<TDisco>(const std::string& Nombre, const TEleccion& E)>;
  static std::unique_ptr<TDisco> AbreEleccion(const std::string& Nombre, const TEleccion& E);

  TImagenes(QWidget* Padre, TInteraccion& I);

  // Opens Nombre and asks; on OK Disco holds the new disc (the old one freed, after
  // AntesDeCambiar has let go of everything that shows it), on Cancel it is left as
  // it was. Returns the dialog's result. A failure to build the new disc raises, with
  // Disco untouched.
  // A type or scheme chosen in the dialog is honoured: the disc is built again with it
  // (and Eleccion says which), raising with Disco untouched when that fails.
  int Identifica(const std::string& Nombre, std::unique_ptr<TDisco>& Disco,
                 const std::function<void()>& AntesDeCambiar = {});
  TEleccion Eleccion;
  // The disc of Nombre as it was last confirmed: with the choices E, or as recognised.
  std::unique_ptr<TDisco> Reconstruye(const std::string& Nombre, const TEleccion& E);

  TAbridor Abridor = &TImagenes::AbreNombre;
  TAbridorElegido AbridorElegido = &TImagenes::AbreEleccion;
  // Builds the disc of Nombre with Abridor. Image files are opened on a worker thread
  // while the window keeps painting (and takes no input); the progress window shows
  // when that takes more than a moment. Devices are opened here: their error
  // questions need this thread.
  std::unique_ptr<TDisco> Construye(const std::string& Nombre);
  TEspera* Espera = nullptr;

  QComboBox* C_Img;
  QComboBox* C_Par;
  QTreeWidget* L_Par;

 private:
  TInteraccion& Inter_;
};
