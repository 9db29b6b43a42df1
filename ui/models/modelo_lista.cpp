#include "ui/models/modelo_lista.h"

#include <QDate>
#include <QTime>
#include <cmath>

#include "core/modelo.h"
#include "ui/iconos.h"
#include "ui/textos.h"

TModeloLista::TModeloLista(TIconosExt& Iconos, bool SizeTodos, QObject* Padre)
    : QAbstractTableModel(Padre), Iconos_(Iconos), SizeTodos_(SizeTodos) {}

void TModeloLista::Rellena(TArchivo* Dir) {
  beginResetModel();
  Dir_ = Dir;
  Filas_.clear();
  Locale_ = QLocale();
  if (Dir) {
    Filas_.reserve(Dir->Hijos.size());
    for (auto& h : Dir->Hijos) Filas_.push_back(h.get());
  }
  endResetModel();
}

TArchivo* TModeloLista::Entrada(int F) const {
  return F >= 0 && size_t(F) < Filas_.size() ? Filas_[size_t(F)] : nullptr;
}

int TModeloLista::Fila(const TArchivo* A) const {
  for (size_t i = 0; i < Filas_.size(); ++i)
    if (Filas_[i] == A) return int(i);
  return -1;
}

void TModeloLista::Refresca(int F) {
  if (F >= 0 && F < rowCount()) emit dataChanged(index(F, 0), index(F, NColumnas - 1));
}

int TModeloLista::rowCount(const QModelIndex& P) const {
  return P.isValid() ? 0 : int(Filas_.size());
}

int TModeloLista::columnCount(const QModelIndex& P) const { return P.isValid() ? 0 : NColumnas; }

QString TModeloLista::TextoLargo(const QLocale& L, qint64 Long) {
  // Every group of three digits separated, also the first of a four-digit number
  // (Qt leaves "1234.567" in locales with a minimum grouping of two).
  QLocale l = L;
  l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
  QString s = l.toString(Long);
  const QString sep = L.groupSeparator();
  int fin = s.size();
  int ini = 0;
  while (ini < fin && !s[ini].isDigit()) ++ini;  // a sign
  for (int i = fin - 3; i > ini; i -= 3) s.insert(i, sep);
  return s;
}

namespace {
// The locale's long time format without the zone name ("t" outside quotes), which the
// time of an entry does not have.
QString HoraLarga(const QLocale& L) {
  const QString f = L.timeFormat(QLocale::LongFormat);
  QString r;
  bool citado = false;
  for (QChar c : f) {
    if (c == '\'') citado = !citado;
    if (c == 't' && !citado) continue;
    r += c;
  }
  return r.trimmed();
}
}  // namespace

QString TModeloLista::TextoFecha(const QLocale& L, double Momento) {
  if (!std::isfinite(Momento) || std::fabs(Momento) > 3e6) Momento = 0;
  double dias = std::floor(Momento);
  int seg = int(std::lround((Momento - dias) * 86400.0));
  if (seg >= 86400) {
    seg -= 86400;
    dias += 1;
  }
  const QDate d = QDate(1899, 12, 30).addDays(qint64(dias));
  QString s = L.toString(d, QLocale::ShortFormat);
  if (seg != 0) {
    s += ' ' + L.toString(QTime(0, 0).addSecs(seg), HoraLarga(L));
  }
  return s;
}

QVariant TModeloLista::data(const QModelIndex& I, int Rol) const {
  const TArchivo* a = Entrada(I.row());
  if (!a || !I.isValid()) return {};
  switch (Rol) {
    case Qt::DisplayRole:
      switch (I.column()) {
        case colNombre:
          return Q(a->Nombre);
        case colLargo:
          if (SizeTodos_ || a->Tipo() == TTipoArchivo::Fichero) return TextoLargo(Locale_, a->Long);
          return QString();
        case colFecha:
          return TextoFecha(Locale_, a->Momento);
      }
      break;
    case Qt::DecorationRole:
      if (I.column() != colNombre) break;
      switch (a->Tipo()) {
        case TTipoArchivo::Dir:
          return Iconos_.Carpeta();
        case TTipoArchivo::Fichero:
          return Iconos_.IconoDe(Q(a->Nombre));
        case TTipoArchivo::Otro:
          break;
      }
      break;
    case Qt::TextAlignmentRole:
      if (I.column() == colLargo) return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
  }
  return {};
}

QVariant TModeloLista::headerData(int Sec, Qt::Orientation O, int Rol) const {
  if (O != Qt::Horizontal || Rol != Qt::DisplayRole) return {};
  switch (Sec) {
    case colNombre:
      return Tq("Nombre");
    case colLargo:
      return Tq("Largo");
    case colFecha:
      return Tq("Fecha");
  }
  return {};
}

Qt::ItemFlags TModeloLista::flags(const QModelIndex& I) const {
  if (!I.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}
