/*
 * Lets the user pick a device and answers the hardware layer's questions about failed sectors.
 * InstalaDispositivos connects both to the window: EligeDsk fills the list and runs the dialog,
 * and the sector hook turns the user's answer into the layer's own type. Headings are top-level
 * rows and devices their children, and that parent link is what tells them apart. The sector
 * answers live in one shared object, which the opening code also reads to learn of a cancel.
 */
#include "ui/discos.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/edicion.h"
#include "core/modelo.h"
#include "hardware/discos.h"
#include "hardware/pregunta.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/textos.h"

// Columnas_ is fixed here from the edition and also decides what Rellena asks of the hardware
// layer, so the header labels and the row texts agree in number.
TDiscos::TDiscos(QWidget* Padre, TInteraccion& I)
    : QDialog(Padre), Inter_(I), Columnas_(Edicion().EsQL) {
  setObjectName("Discos");
  setWindowTitle(Tq("Discos"));
  Lista = new QTreeWidget(this);
  Lista->setObjectName(Columnas_ ? "Lista" : "Arbol");
  Lista->setRootIsDecorated(false);
  Lista->setIndentation(Columnas_ ? 16 : 19);
  Lista->setSelectionBehavior(QAbstractItemView::SelectRows);
  Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  if (Columnas_) {
    Lista->setHeaderLabels({Tq("Nombre"), "LBA", "CHS", "Total"});
    Lista->setColumnWidth(0, 112);
    for (int c = 1; c < 4; ++c) Lista->setColumnWidth(c, 110);
    resize(480, 281);
  } else {
    Lista->setHeaderHidden(true);
    Lista->setRootIsDecorated(true);
    resize(241, 281);
  }
  auto* botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Aceptar = botones->button(QDialogButtonBox::Ok);
  Cancelar = botones->button(QDialogButtonBox::Cancel);
  if (!Edicion().Ingles) {  // the English edition keeps the platform's captions
    Aceptar->setText(Tq("Aceptar"));
    Cancelar->setText(Tq("Cancelar"));
  }
  connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(Lista, &QTreeWidget::currentItemChanged, this, [this] { ListaChange(); });
  auto* v = new QVBoxLayout(this);
  v->addWidget(Lista);
  v->addWidget(botones);
}

void TDiscos::Rellena() {
  Lista->clear();
  for (const TGrupoDiscos& g : GruposDiscos(Columnas_)) {
    auto* cab = new QTreeWidgetItem(Lista, {Q(g.Cabecera)});
    cab->setFirstColumnSpanned(!Columnas_);
    for (const TFilaDisco& f : g.Filas)
      new QTreeWidgetItem(cab, Columnas_ ? QStringList{Q(f.Nombre), Q(f.LBA), Q(f.CHS), Q(f.Total)}
                                         : QStringList{Q(f.Nombre)});
    cab->setExpanded(true);
  }
  // Nothing starts out selected. ListaChange is called by hand because no signal comes when the
  // current item was already null, and OK would then keep its earlier state.
  Lista->setCurrentItem(nullptr);
  ListaChange();
}

void TDiscos::ListaChange() {
  QTreeWidgetItem* i = Lista->currentItem();
  Aceptar->setEnabled(i && i->parent());  // a device row, not a heading
}

std::string TDiscos::EligeDsk() {
  Rellena();
  if (Inter_.Ejecuta(*this) != QDialog::Accepted) AbortoSilencioso();
  QTreeWidgetItem* i = Lista->currentItem();
  // Checked again although OK is disabled on headings, because the result comes from Inter_, which
  // need not have gone through the button.
  if (!i || !i->parent()) AbortoSilencioso();
  // Column 0 holds the device name in both layouts.
  return S(i->text(0));
}

// The function-local static gives the sector hook and its readers the same object for the life of
// the program.
TRespuestasSector& RespuestasSector() {
  static TRespuestasSector r;
  return r;
}

TDiscos* InstalaDispositivos(TFondo& W, TInteraccion& I) {
  auto* d = new TDiscos(&W, I);
  W.EligeDsk = [d] { return d->EligeDsk(); };
  TFondo* w = &W;
  PonPreguntaSector([w, &I](const std::string& Texto) {
    TRespuestasSector& ya = RespuestasSector();
    // Earlier answers come first, Cancelado ahead of IgnorarTodos, so no further box appears.
    // Retry and a single Ignore leave no trace, and the next failure asks again.
    if (ya.Cancelado) return TRespuestaSector::Cancelar;
    if (ya.IgnorarTodos) return TRespuestaSector::Ignorar;
    switch (I.CancelaReintentaIgnora(w, Q(Texto))) {
      case TInteraccion::TRespuestaError::Reintentar:
        return TRespuestaSector::Reintentar;
      case TInteraccion::TRespuestaError::IgnorarTodos:
        ya.IgnorarTodos = true;
        return TRespuestaSector::Ignorar;
      case TInteraccion::TRespuestaError::Ignorar:
        return TRespuestaSector::Ignorar;
      // Any other answer counts as Cancel and is remembered.
      default:
        ya.Cancelado = true;
        return TRespuestaSector::Cancelar;
    }
  });
  // The hook holds the window and the interaction by address, so it is emptied when the chooser is
  // destroyed, at the latest with its parent window.
  QObject::connect(d, &QObject::destroyed, [] { PonPreguntaSector({}); });
  return d;
}
