/*
 * Puts the window's questions, notices and file choosers on screen as modal Qt boxes, and turns
 * the button pressed into the enum, bool or string that TFondo's actions branch on. A dismissed
 * box comes back as an ordinary value (an empty string, nullopt or a Cancelar answer), so the
 * caller decides whether to stop. The choosers for opening, inserting and extracting each start in
 * the folder last used for that purpose, kept in QSettings between runs.
 */
#include "ui/interaccion.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

#include "core/edicion.h"
#include "ui/textos.h"

namespace {
// Wide enough for the caption, which the window manager would otherwise cut.
void AnchoParaTitulo(QWidget& D) {
  // The 160 pixels leave room for the frame and title buttons: a 300-pixel caption asks for 460.
  // The minimum is only ever raised, so a dialog run again does not grow further.
  const int ancho = D.fontMetrics().horizontalAdvance(D.windowTitle()) + 160;
  if (D.minimumWidth() < ancho) D.setMinimumWidth(ancho);
}

// Both cases are listed because name filters may match case-sensitively: {"img", "ima"} gives
// "*.img *.IMG *.ima *.IMA". A mixed-case "Img" is left to the all-files filter.
QString Patrones(std::initializer_list<const char*> Ext) {
  QStringList r;
  for (const char* e : Ext) r << QString("*.") + e << QString("*.") + QString(e).toUpper();
  return r.join(' ');
}
}  // namespace

// The chooser starts on the first filter, so the broadest image list has to stay in front.
QStringList FiltrosImagen() {
  const auto filtro = [](const char* Desc, const QString& Pat) {
    return Tq(Desc) + " (" + Pat + ")";
  };
  QStringList r;
  if (Edicion().EsQL) {
    r << filtro("Imágenes de disco", Patrones({"img", "ima", "raw", "bin", "hdf"}))
      << filtro("Ficheros ZIP", Patrones({"zip"}));
  } else {
    r << filtro("Imágenes de disco",
                Patrones({"img", "ima", "raw", "bin", "hdf", "dsk", "vhd", "qcow2", "vmdk", "vdi",
                          "vhdx", "epl", "trd", "d64", "vdk"}))
      << filtro("Imágenes VHD", Patrones({"vhd"})) << filtro("Imágenes EPL", Patrones({"epl"}));
  }
  return r << filtro("Todos los ficheros", "*");
}

// A stored folder may have been removed or unmounted since, so it is checked on each call and the
// home folder stands in for it.
QString CarpetaRecordada(const QString& Uso) {
  const QString c = QSettings().value("carpetas/" + Uso).toString();
  return !c.isEmpty() && QFileInfo(c).isDir() ? c : QDir::homePath();
}

// An empty folder means a cancelled chooser; skipping it keeps the earlier one remembered.
void RecuerdaCarpeta(const QString& Uso, const QString& Carpeta) {
  if (!Carpeta.isEmpty()) QSettings().setValue("carpetas/" + Uso, Carpeta);
}

bool TInteraccionQt::Pregunta(QWidget* Padre, const QString& Texto) {
  // No is the default: Enter alone never deletes or overwrites anything.
  return QMessageBox::question(Padre, Titulo(), Texto, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void TInteraccionQt::Informa(QWidget* Padre, const QString& Texto) {
  QMessageBox::information(Padre, Titulo(), Texto);
}

void TInteraccionQt::Error(QWidget* Padre, const QString& Texto) {
  QMessageBox::critical(Padre, Titulo(), Texto);
}

// Cancel gives nullopt, while a field accepted empty gives an empty string: callers must test the
// optional, not the text.
std::optional<QString> TInteraccionQt::PideTexto(QWidget* Padre, const QString& Tit,
                                                 const QString& Etiqueta, const QString& Defecto) {
  QInputDialog d(Padre);
  d.setWindowTitle(Tit);
  d.setLabelText(Etiqueta);
  d.setTextValue(Defecto);
  // The name without its extension is selected, as file managers do. The box's layout
  // fixes its size, so the field is what makes it wide enough for the title.
  if (auto* campo = d.findChild<QLineEdit*>()) {
    campo->setMinimumWidth(d.fontMetrics().horizontalAdvance(Tit) + 80);
    // "foto.tar.gz" has its last dot at 8, so "foto.tar" is selected. With no dot (-1) or only a
    // leading one (0), the whole name is.
    const int punto = Defecto.lastIndexOf('.');
    // Queued so that it runs inside exec(), after the dialog has selected the whole text on being
    // shown; a direct call here would be overridden.
    QMetaObject::invokeMethod(
        campo, [campo, punto] { campo->setSelection(0, punto > 0 ? punto : campo->text().size()); },
        Qt::QueuedConnection);
  }
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  return d.textValue();
}

QString TInteraccionQt::EligeCarpeta(QWidget* Padre, const QString& Tit) {
  const QString r = QFileDialog::getExistingDirectory(Padre, Tit, CarpetaRecordada("extraer"));
  RecuerdaCarpeta("extraer", r);
  return r;
}

QStringList TInteraccionQt::EligeFicheros(QWidget* Padre, const QString& Tit) {
  const QStringList r = QFileDialog::getOpenFileNames(Padre, Tit, CarpetaRecordada("insertar"));
  // The chooser returns files of a single folder, so the first one is enough to know it.
  if (!r.isEmpty()) RecuerdaCarpeta("insertar", QFileInfo(r.first()).absolutePath());
  return r;
}

QString TInteraccionQt::EligeImagen(QWidget* Padre, const QString& Tit) {
  QFileDialog d(Padre, Tit);
  d.setFileMode(QFileDialog::ExistingFile);
  d.setNameFilters(FiltrosImagen());
  d.setDirectory(CarpetaRecordada("abrir"));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  RecuerdaCarpeta("abrir", QFileInfo(d.selectedFiles().first()).absolutePath());
  return d.selectedFiles().first();
}

// A name typed without an extension gets one: "disco" becomes "disco.img".
QString TInteraccionQt::EligeFicheroNuevo(QWidget* Padre, const QString& Tit) {
  QFileDialog d(Padre, Tit);
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setFileMode(QFileDialog::AnyFile);
  d.setDefaultSuffix("img");
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().first();
}

TInteraccion::TRespuestaSobre TInteraccionQt::PreguntaSobreescribir(QWidget* Padre,
                                                                    const QString& Texto) {
  QMessageBox b(QMessageBox::Question, Titulo(), Texto,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::NoToAll |
                    QMessageBox::Cancel,
                Padre);
  b.button(QMessageBox::Yes)->setText(Tq("Sí"));
  b.button(QMessageBox::No)->setText(Tq("No"));
  b.button(QMessageBox::YesToAll)->setText(Tq("Sí a todo"));
  b.button(QMessageBox::NoToAll)->setText(Tq("No a todo"));
  b.button(QMessageBox::Cancel)->setText(Tq("Cancelar"));
  switch (b.exec()) {
    case QMessageBox::Yes:
      return TRespuestaSobre::Si;
    case QMessageBox::No:
      return TRespuestaSobre::No;
    case QMessageBox::YesToAll:
      return TRespuestaSobre::SiATodo;
    case QMessageBox::NoToAll:
      return TRespuestaSobre::NoATodo;
    // Esc and closing the box land here too, so dismissing the question never counts as leave to
    // overwrite.
    default:
      return TRespuestaSobre::Cancelar;
  }
}

TInteraccion::TRespuestaFallo TInteraccionQt::ErrorDeFichero(QWidget* Padre, const QString& Texto) {
  QMessageBox b(QMessageBox::Critical, Titulo(), Texto, QMessageBox::Ok | QMessageBox::Cancel,
                Padre);
  b.button(QMessageBox::Ok)->setText(Tq("Aceptar"));
  QPushButton* todos = b.addButton(Tq("Omitir todos"), QMessageBox::AcceptRole);
  b.button(QMessageBox::Cancel)->setText(Tq("Cancelar"));
  b.setDefaultButton(QMessageBox::Ok);
  const int r = b.exec();
  if (b.clickedButton() == todos) return TRespuestaFallo::OmitirTodos;
  return r == QMessageBox::Cancel ? TRespuestaFallo::Cancelar : TRespuestaFallo::Aceptar;
}

TInteraccion::TRespuestaError TInteraccionQt::CancelaReintentaIgnora(QWidget* Padre,
                                                                     const QString& Texto) {
  QMessageBox b(QMessageBox::Critical, Titulo(), Texto,
                QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, Padre);
  b.button(QMessageBox::Abort)->setText(Tq("Cancelar"));
  QPushButton* todos = b.addButton(Tq("Ignorar todos"), QMessageBox::AcceptRole);
  const int r = b.exec();
  // Compared by pointer before the switch, whose default would take this button for a cancel.
  if (b.clickedButton() == todos) return TRespuestaError::IgnorarTodos;
  switch (r) {
    case QMessageBox::Retry:
      return TRespuestaError::Reintentar;
    case QMessageBox::Ignore:
      return TRespuestaError::Ignorar;
    default:
      return TRespuestaError::Cancelar;
  }
}

int TInteraccionQt::Ejecuta(QDialog& Dialogo) {
  AnchoParaTitulo(Dialogo);
  return Dialogo.exec();
}

// False means the desktop could not take the request; AbreFila then tells the user that no
// application is associated.
bool TInteraccionQt::Abre(const QUrl& Url) { return QDesktopServices::openUrl(Url); }
