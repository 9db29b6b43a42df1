#include "ui/models/modelo_lista.h"

#include <QCollator>
#include <QDate>
#include <QTime>
#include <algorithm>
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
    OrdenaFilas();
  }
  endResetModel();
}

void TModeloLista::OrdenaFilas() {
  if (!Dir_) return;
  Filas_.clear();
  for (auto& h : Dir_->Hijos) Filas_.push_back(h.get());
  if (Columna_ < 0) return;
  QCollator col(Locale_);
  col.setCaseSensitivity(Qt::CaseInsensitive);
  col.setNumericMode(true);
  // Directories have no size: they sort before every file.
  const auto largo = [this](const TArchivo* A) { return A->EsDir() ? int64_t(-1) : Largo(*A); };
  const auto menor = [&](const TArchivo* A, const TArchivo* B) {
    switch (Columna_) {
      case colLargo:
        return largo(A) < largo(B);
      case colFecha:
        return A->Momento < B->Momento;
      default:
        return col.compare(Q(A->Nombre), Q(B->Nombre)) < 0;
    }
  };
  // Stable: equal keys keep the file system's order, in both directions.
  if (Orden_ == Qt::AscendingOrder)
    std::stable_sort(Filas_.begin(), Filas_.end(), menor);
  else
    std::stable_sort(Filas_.begin(), Filas_.end(),
                     [&](const TArchivo* A, const TArchivo* B) { return menor(B, A); });
}

void TModeloLista::Ordena(int Columna, Qt::SortOrder Orden) {
  Columna_ = Columna >= 0 && Columna < NColumnas ? Columna : -1;
  Orden_ = Orden;
  // The selection follows its entries to their new rows.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList antes = persistentIndexList();
  std::vector<TArchivo*> entradas;
  for (const QModelIndex& i : antes) entradas.push_back(Entrada(i.row()));
  OrdenaFilas();
  QModelIndexList despues;
  for (size_t k = 0; k < entradas.size(); ++k) {
    const int f = Fila(entradas[k]);
    despues << (f < 0 ? QModelIndex() : index(f, antes[int(k)].column()));
  }
  changePersistentIndexList(antes, despues);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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

void TModeloLista::PonOpciones(const TOpciones& Op) {
  Op_ = Op;
  if (rowCount() > 0) emit dataChanged(index(0, colLargo), index(rowCount() - 1, colLargo));
}

int64_t TModeloLista::Largo(const TArchivo& A) const { return A.Sistema().LongContenido(A, Op_); }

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
  // A zone left as "()" or "[]" by some locales goes with it.
  r.remove("()").remove("[]");
  return r.trimmed();
}
}  // namespace

QString TModeloLista::TextoFecha(const QLocale& L, double Momento) {
  // Zero is an entry without a date (not 30/12/1899); so is a value out of range.
  if (!std::isfinite(Momento) || std::fabs(Momento) > 3e6 || Momento == 0) return {};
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
          if (a->Tipo() == TTipoArchivo::Fichero || (SizeTodos_ && a->Tipo() == TTipoArchivo::Otro))
            return TextoLargo(Locale_, Largo(*a));
          return QString();  // a directory has no size of its own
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
    case Qt::ToolTipRole:
      // The whole name, for a name the column cuts.
      if (I.column() == colNombre) return Q(a->Nombre);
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
