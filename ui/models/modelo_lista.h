#pragma once
// The list pane's model: the children of one directory, in file-system order or sorted
// by a column. Rows are
// only pointers; names, sizes, dates and icons are made when a row is painted, so a
// directory of tens of thousands of entries is listed at once.
#include <QAbstractTableModel>
#include <QLocale>
#include <vector>

#include "core/opciones.h"

class TArchivo;
class TIconosExt;

class TModeloLista : public QAbstractTableModel {
 public:
  enum TColumna { colNombre, colLargo, colFecha, NColumnas };

  // SizeTodos: the size column shows Long for every entry but directories (general
  // edition); otherwise for files only.
  TModeloLista(TIconosExt& Iconos, bool SizeTodos, QObject* Padre = nullptr);

  // Lists the children of Dir; null empties the list.
  void Rellena(TArchivo* Dir);
  void Vacia() { Rellena(nullptr); }
  TArchivo* Directorio() const { return Dir_; }
  TArchivo* Entrada(int Fila) const;
  int Fila(const TArchivo* A) const;
  // Shows the current name of a row again (after a rename).
  void Refresca(int Fila);
  // The header options reads are made with: the size column shows what a read gives
  // (a QL file's 64-byte header counts only when it is extracted).
  void PonOpciones(const TOpciones& Op);
  // Sorts by Columna (name, size, date); -1 brings back the file system's order. Kept
  // for the next directories listed.
  void Ordena(int Columna, Qt::SortOrder Orden);
  int ColumnaOrden() const { return Columna_; }
  Qt::SortOrder Orden() const { return Orden_; }

  int rowCount(const QModelIndex& P = {}) const override;
  int columnCount(const QModelIndex& P = {}) const override;
  QVariant data(const QModelIndex& I, int Rol) const override;
  QVariant headerData(int Sec, Qt::Orientation O, int Rol = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& I) const override;

  // Texts of the size and date columns in the current locale (also for tests).
  static QString TextoLargo(const QLocale& L, qint64 Long);
  static QString TextoFecha(const QLocale& L, double Momento);

 private:
  TIconosExt& Iconos_;
  bool SizeTodos_;
  TArchivo* Dir_ = nullptr;
  std::vector<TArchivo*> Filas_;
  QLocale Locale_;
  TOpciones Op_;
  int Columna_ = -1;
  Qt::SortOrder Orden_ = Qt::AscendingOrder;
  void OrdenaFilas();
  int64_t Largo(const TArchivo& A) const;
};
