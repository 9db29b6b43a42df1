/*
 * Supplies icons from two sources: small pictures painted in code, and theme icons looked up by
 * file extension. IconoPropio paints its picture anew at each call, while TIconosExt keeps what it
 * has resolved and falls back on the painted pictures when the theme offers nothing.
 * PreparaTemaIconos sets the application-wide theme those lookups use, so it belongs before the
 * first of them.
 */
#include "ui/iconos.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Lienzo() {
  QPixmap p(16, 16);
  // A new QPixmap holds undefined pixels, so without this fill the unpainted areas could show
  // garbage.
  p.fill(Qt::transparent);
  return p;
}

QPixmap PintaCarpeta(bool Abierta) {
  QPixmap p = Lienzo();
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QColor(150, 110, 20));
  g.setBrush(QColor(240, 200, 80));
  g.drawRect(QRectF(1.5, 3.5, 6, 3));
  g.drawRect(QRectF(1.5, 5.5, 13, 8));
  if (Abierta) {
    g.setBrush(QColor(255, 225, 120));
    QPainterPath t;
    t.moveTo(3.5, 8.5);
    t.lineTo(15.5, 8.5);
    t.lineTo(13.5, 13.5);
    t.lineTo(1.5, 13.5);
    t.closeSubpath();
    g.drawPath(t);
  }
  return p;
}

QPixmap PintaDisco() {
  QPixmap p = Lienzo();
  QPainter g(&p);
  g.setPen(QColor(40, 40, 60));
  g.setBrush(QColor(70, 90, 160));
  g.drawRect(1, 1, 13, 13);
  g.setBrush(QColor(230, 230, 235));
  g.drawRect(4, 1, 7, 5);
  g.setBrush(QColor(250, 250, 250));
  g.drawRect(3, 9, 9, 5);
  return p;
}

QPixmap PintaParticion() {
  QPixmap p = Lienzo();
  QPainter g(&p);
  g.setPen(QColor(60, 60, 60));
  g.setBrush(QColor(190, 190, 200));
  g.drawRect(1, 4, 13, 8);
  g.setBrush(QColor(60, 170, 60));
  g.drawRect(11, 9, 2, 2);
  return p;
}

QPixmap PintaOtro() {
  QPixmap p = Lienzo();
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QColor(90, 90, 90));
  g.setBrush(QColor(200, 200, 200));
  g.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  return p;
}

QPixmap PintaFichero() {
  QPixmap p = Lienzo();
  QPainter g(&p);
  g.setPen(QColor(90, 90, 90));
  g.setBrush(Qt::white);
  g.drawRect(3, 1, 10, 14);
  g.drawLine(5, 5, 11, 5);
  g.drawLine(5, 8, 11, 8);
  g.drawLine(5, 11, 9, 11);
  return p;
}

// Base is taken by value, so the plus sign goes onto this copy and the caller's picture is
// untouched.
QPixmap PintaMas(QPixmap Base) {
  QPainter g(&Base);
  g.setPen(QPen(QColor(0, 140, 0), 2));
  g.drawLine(12, 9, 12, 15);
  g.drawLine(9, 12, 15, 12);
  return Base;
}

}  // namespace

QIcon IconoPropio(TIconoPropio I) {
  switch (I) {
    case icNuevaImagen:
      return QIcon(PintaMas(PintaFichero()));
    case icAbrirImagen:
      return QIcon(PintaFichero());
    case icAbrirDisco:
    case icDisco:
      return QIcon(PintaDisco());
    case icParticion:
      return QIcon(PintaParticion());
    case icCarpeta: {
      QIcon c(PintaCarpeta(false));
      c.addPixmap(PintaCarpeta(true), QIcon::Selected);
      return c;
    }
    case icCarpetaAbierta:
      return QIcon(PintaCarpeta(true));
    case icOtro:
      return QIcon(PintaOtro());
  }
  return {};
}

QString ExtensionDe(const QString& Nombre, bool Ql) {
  QString n = Nombre;
  // The underscore counts only as the fourth character from the end: boot_bas becomes boot.bas and
  // yields .BAS, while _bas is too short and yields .ç.
  if (Ql && n.size() > 4 && n[n.size() - 4] == '_') n[n.size() - 4] = '.';
  const int punto = n.lastIndexOf('.');
  // A final dot counts as no extension; a leading one does not, so .profile gives .PROFILE.
  if (punto < 0 || punto == n.size() - 1) return QStringLiteral(".ç");
  return n.mid(punto).toUpper();
}

QIcon TIconosExt::IconoDe(const QString& Nombre) {
  const QString ext = ExtensionDe(Nombre, Ql_);
  auto it = Lista_.constFind(ext);
  if (it != Lista_.constEnd()) return *it;
  ++Consultas_;
  // Built on the first cache miss rather than at program start, because a QPixmap needs the
  // application object to exist.
  static const QIcon generico(PintaFichero());
  QMimeDatabase db;
  // MatchExtension looks at the made-up name alone, such as x.bas, so no file has to exist.
  const QMimeType t = db.mimeTypeForFile("x" + ext.toLower(), QMimeDatabase::MatchExtension);
  QIcon i = QIcon::fromTheme(t.iconName(), QIcon::fromTheme(t.genericIconName(), generico));
  if (i.isNull()) i = generico;
  Lista_.insert(ext, i);
  return i;
}

QIcon TIconosExt::Carpeta() {
  if (Carpeta_.isNull()) {
    Carpeta_ = QIcon::fromTheme("folder", IconoPropio(icCarpeta));
    if (Carpeta_.isNull()) Carpeta_ = IconoPropio(icCarpeta);
  }
  return Carpeta_;
}

void PreparaTemaIconos() {
  QIcon::setFallbackThemeName("hicolor");
  // hicolor counts as unset here: it is only the fallback theme.
  if (!QIcon::themeName().isEmpty() && QIcon::themeName() != "hicolor") return;
  for (const QString& base : QIcon::themeSearchPaths())
    if (QFileInfo::exists(base + "/Adwaita/index.theme")) {
      QIcon::setThemeName("Adwaita");
      return;
    }
}
