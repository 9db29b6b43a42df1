#include "ui/interaccion.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "ui/textos.h"

bool TInteraccionQt::Pregunta(QWidget* Padre, const QString& Texto) {
  return QMessageBox::question(Padre, Titulo(), Texto, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void TInteraccionQt::Informa(QWidget* Padre, const QString& Texto) {
  QMessageBox::information(Padre, Titulo(), Texto);
}

void TInteraccionQt::Error(QWidget* Padre, const QString& Texto) {
  QMessageBox::critical(Padre, Titulo(), Texto);
}

std::optional<QString> TInteraccionQt::PideTexto(QWidget* Padre, const QString& Tit,
                                                 const QString& Etiqueta, const QString& Defecto) {
  bool ok = false;
  QString s = QInputDialog::getText(Padre, Tit, Etiqueta, QLineEdit::Normal, Defecto, &ok);
  if (!ok) return std::nullopt;
  return s;
}

QString TInteraccionQt::EligeCarpeta(QWidget* Padre, const QString& Tit) {
  return QFileDialog::getExistingDirectory(Padre, Tit);
}

QStringList TInteraccionQt::EligeFicheros(QWidget* Padre, const QString& Tit) {
  return QFileDialog::getOpenFileNames(Padre, Tit);
}

QString TInteraccionQt::EligeImagen(QWidget* Padre, const QString& Tit) {
  QFileDialog d(Padre, Tit);
  d.setFileMode(QFileDialog::ExistingFile);
  d.setDefaultSuffix("img");
  d.setNameFilters({"*.img *.IMG *.dsk *.DSK *.vhd *.zip *.iso", "*"});
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().first();
}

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
  switch (b.exec()) {
    case QMessageBox::Retry:
      return TRespuestaError::Reintentar;
    case QMessageBox::Ignore:
      return TRespuestaError::Ignorar;
    default:
      return TRespuestaError::Cancelar;
  }
}

int TInteraccionQt::Ejecuta(QDialog& Dialogo) { return Dialogo.exec(); }

void TInteraccionQt::Abre(const QUrl& Url) { QDesktopServices::openUrl(Url); }
