/*
 * Builds the About dialog entirely in its constructor: labels in a grid, with wording that follows
 * the edition in use. A click on the mail link goes through the TInteraccion it was given, and OK
 * accepts the dialog. The version text comes from VersionPrograma, which returns a string fixed at
 * build time.
 */
#include "ui/acerca.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QUrl>

#include "core/edicion.h"
#include "ui/interaccion.h"
#include "ui/textos.h"

QString VersionPrograma() { return QStringLiteral(SECTORAMA_VERSION); }

TAcerca::TAcerca(QWidget* Padre, TInteraccion& I) : QDialog(Padre) {
  setObjectName("Acerca");
  const TEdicion& e = Edicion();
  setWindowTitle(e.Ingles ? "About..." : e.EsQL ? "Acerca de..." : "Acerca");
  auto* icono = new QLabel(this);
  icono->setPixmap(qApp->windowIcon().pixmap(32, 32));
  icono->setFixedSize(33, 33);
  Titulo = new QLabel(this);
  if (e.Ingles) {
    Titulo->setText("Sectorama");
    Titulo->setText(Titulo->text() + " (QL)");
  } else {
    Titulo->setText("Sectorama (versión QL)");
  }
  QFont f = Titulo->font();
  f.setBold(true);
  Titulo->setFont(f);
  // Both %1 marks are filled by the single arg call, so the link's target and its visible text
  // cannot differ.
  Enlace = new QLabel(QString("<a href=\"mailto:%1\">%1</a>").arg(Correo), this);
  Enlace->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  Enlace->setCursor(Qt::PointingHandCursor);
  connect(Enlace, &QLabel::linkActivated, this, [&I](const QString& l) { I.Abre(QUrl(l)); });
  auto* g = new QGridLayout(this);
  g->addWidget(icono, 0, 0, 2, 1, Qt::AlignTop);
  g->addWidget(Titulo, 0, 1, 1, 2);
  g->addWidget(new QLabel("eMail:", this), 1, 1);
  g->addWidget(Enlace, 1, 2);
  g->addWidget(new QLabel(e.Ingles ? "Disk image editor." : "Editor de imágenes de disco.", this),
               2, 1, 1, 2);
  // Without this label row 3 stays empty, and the version keeps row 4 in either case.
  if (e.EsQL) g->addWidget(new QLabel(e.Ingles ? "QL edition." : "Edición QL.", this), 3, 1, 1, 2);
  // The build's version, the one `sectorama --version` prints.
  Version = new QLabel((e.Ingles ? "Version " : "Versión ") + VersionPrograma(), this);
  Version->setObjectName("Version");
  g->addWidget(Version, 4, 1, 1, 2);
  auto* b = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
  g->addWidget(b, 5, 0, 1, 3);
}
