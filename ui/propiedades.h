#pragma once
// The properties dialog: the key=value lines of a disc, a partition or an entry, for
// reading only.
#include <QDialog>

#include "core/texto.h"

class QTableWidget;
class TInteraccion;
class TObjeto;

class TPropiedades : public QDialog {
 public:
  TPropiedades(QWidget* Padre, TInteraccion& I);
  // Shows O's property lines, then Mas, modally; nothing in the grid is written back.
  void Muestra(TObjeto& O, const TLineas& Mas = {});
  // Fills the grid with lines of the form key=value.
  void PonLineas(const TLineas& L);

  QTableWidget* Valores;

 private:
  TInteraccion& Inter_;
};
