/*
 * Shows key=value lines in a two-column grid that can't be edited. Muestra joins the object's own
 * lines and the caller's extras into one list, PonLineas replaces the grid's rows with it, and
 * only then does the dialog run through the interaction object. Accepting and cancelling are
 * treated alike here.
 */
#include "ui/propiedades.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/modelo.h"
#include "ui/interaccion.h"
#include "ui/textos.h"

TPropiedades::TPropiedades(QWidget* Padre, TInteraccion& I) : QDialog(Padre), Inter_(I) {
  setWindowTitle(Tq("Propiedades"));
  setObjectName("Propiedades");
  Valores = new QTableWidget(0, 2, this);
  Valores->setHorizontalHeaderLabels({Tq("Propiedad"), Tq("Valor")});
  Valores->verticalHeader()->hide();
  Valores->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Valores->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Valores->setColumnWidth(0, 130);
  Valores->horizontalHeader()->setStretchLastSection(true);
  auto* b = new QDialogButtonBox(this);
  b->addButton(Tq("Aceptar"), QDialogButtonBox::AcceptRole)->setDefault(true);
  b->addButton(Tq("Cancelar"), QDialogButtonBox::RejectRole);
  connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(b, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Valores);
  v->addWidget(b);
  resize(340, 480);
}

void TPropiedades::PonLineas(const TLineas& L) {
  // Going through zero rows deletes the items of an earlier fill.
  Valores->setRowCount(0);
  Valores->setRowCount(int(L.size()));
  int f = 0;
  for (const std::string& l : L) {
    // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c". A line without '=' becomes
    // a key with an empty value.
    const size_t igual = l.find('=');
    const QString k = Q(igual == std::string::npos ? l : l.substr(0, igual));
    const QString v = Q(igual == std::string::npos ? std::string() : l.substr(igual + 1));
    // The table takes ownership of the items.
    Valores->setItem(f, 0, new QTableWidgetItem(k));
    Valores->setItem(f, 1, new QTableWidgetItem(v));
    ++f;
  }
}

void TPropiedades::Muestra(TObjeto& O, const TLineas& Mas) {
  TLineas l;
  O.LeerProps(l);
  l.insert(l.end(), Mas.begin(), Mas.end());
  PonLineas(l);
  Inter_.Ejecuta(*this);
}
