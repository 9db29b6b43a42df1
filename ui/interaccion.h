#pragma once
// The one place where the window asks the user something or shows a box: questions,
// message boxes, input boxes, file and folder dialogs, modal forms and the desktop's
// "open with". The window never calls QMessageBox or QFileDialog itself, so tests
// answer through a subclass and read what was shown.
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QUrl;
class QWidget;

class TInteraccion {
 public:
  virtual ~TInteraccion() = default;
  // Question box with Yes / No: true for Yes.
  virtual bool Pregunta(QWidget* Padre, const QString& Texto) = 0;
  virtual void Informa(QWidget* Padre, const QString& Texto) = 0;
  virtual void Error(QWidget* Padre, const QString& Texto) = 0;
  // One-line input box; empty when cancelled.
  virtual std::optional<QString> PideTexto(QWidget* Padre, const QString& Titulo,
                                           const QString& Etiqueta, const QString& Defecto) = 0;
  // Folder chooser; empty when cancelled.
  virtual QString EligeCarpeta(QWidget* Padre, const QString& Titulo) = 0;
  // Existing files to insert; empty when cancelled.
  virtual QStringList EligeFicheros(QWidget* Padre, const QString& Titulo) = 0;
  // An existing image file to open; empty when cancelled.
  virtual QString EligeImagen(QWidget* Padre, const QString& Titulo) = 0;
  // A new or existing file to write (an image made from a disk); empty when cancelled.
  virtual QString EligeFicheroNuevo(QWidget* Padre, const QString& Titulo) = 0;
  // "File exists. Overwrite?" for one file of an extraction.
  enum class TRespuestaSobre { Si, No, SiATodo, NoATodo, Cancelar };
  virtual TRespuestaSobre PreguntaSobreescribir(QWidget* Padre, const QString& Texto) = 0;
  // The error box of one file among several: OK goes on, "Skip all" goes on without
  // showing the next errors, Cancel ends the action.
  enum class TRespuestaFallo { Aceptar, OmitirTodos, Cancelar };
  virtual TRespuestaFallo ErrorDeFichero(QWidget* Padre, const QString& Texto) = 0;
  // The box of a failed sector on a device. IgnorarTodos ignores this sector and every
  // later failing one of the same action without asking.
  enum class TRespuestaError { Cancelar, Reintentar, Ignorar, IgnorarTodos };
  virtual TRespuestaError CancelaReintentaIgnora(QWidget* Padre, const QString& Texto) = 0;
  // Shows a form modally; returns its result (QDialog::Accepted or Rejected).
  virtual int Ejecuta(QDialog& Dialogo) = 0;
  // Opens a file or link with the desktop's associated application; false when none
  // took it.
  virtual bool Abre(const QUrl& Url) = 0;
};

// The open dialog's filters: a description and the patterns of the images the current
// edition reads, in both cases, then every file (a raw image can have any name).
QStringList FiltrosImagen();
// The last folder used for opening ("abrir"), extracting ("extraer") or inserting
// ("insertar"), kept in the settings; the home folder at first.
QString CarpetaRecordada(const QString& Uso);
void RecuerdaCarpeta(const QString& Uso, const QString& Carpeta);

// The real boxes and dialogs.
class TInteraccionQt : public TInteraccion {
 public:
  bool Pregunta(QWidget* Padre, const QString& Texto) override;
  void Informa(QWidget* Padre, const QString& Texto) override;
  void Error(QWidget* Padre, const QString& Texto) override;
  std::optional<QString> PideTexto(QWidget* Padre, const QString& Titulo, const QString& Etiqueta,
                                   const QString& Defecto) override;
  QString EligeCarpeta(QWidget* Padre, const QString& Titulo) override;
  QStringList EligeFicheros(QWidget* Padre, const QString& Titulo) override;
  QString EligeImagen(QWidget* Padre, const QString& Titulo) override;
  QString EligeFicheroNuevo(QWidget* Padre, const QString& Titulo) override;
  TRespuestaSobre PreguntaSobreescribir(QWidget* Padre, const QString& Texto) override;
  TRespuestaFallo ErrorDeFichero(QWidget* Padre, const QString& Texto) override;
  TRespuestaError CancelaReintentaIgnora(QWidget* Padre, const QString& Texto) override;
  int Ejecuta(QDialog& Dialogo) override;
  bool Abre(const QUrl& Url) override;
};
