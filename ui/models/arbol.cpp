/*
 * Turns an open disc into tree nodes and turns nodes back into model objects. Filling walks the
 * partitions and their directories, and stores in each item a class tag and the bare address of
 * its object; reading an item back rebuilds the pair, and the search by object relies on that. The
 * items own nothing in the model, so the tree must be refilled or emptied before those objects are
 * destroyed.
 */
#include "ui/models/arbol.h"

#include <QTreeWidget>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/edicion.h"
#include "core/modelo.h"
#include "ui/iconos.h"
#include "ui/textos.h"

namespace {
constexpr int kRolClase = Qt::UserRole;
constexpr int kRolObjeto = Qt::UserRole + 1;

QTreeWidgetItem* Nodo(TNodo::TClase C, void* O, const QString& Texto, const QIcon& I) {
  auto* n = new QTreeWidgetItem(QStringList{Texto});
  n->setData(0, kRolClase, int(C));
  // The address travels as an integer; NodoDe casts it back, and the class tag alone tells which
  // type it may be cast to.
  n->setData(0, kRolObjeto, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(O)));
  n->setIcon(0, I);
  return n;
}
}  // namespace

// Matches the exact dynamic type of S; when no registered class fits, the text is the number
// alone, as in "Partición 2".
QString NombreParticion(const TSistema& S, size_t Numero) {
  QString r = Tq("Partición") + ' ' + QString::number(Numero);
  // The file system's name as the edition registers it ("VFAT", "QubIDE").
  for (const auto& reg : Edicion().ListaSistemas)
    if (reg.Clase && reg.Clase->Tipo && *reg.Clase->Tipo == typeid(S))
      return r + " (" + Q(reg.Nombre) + ')';
  return r;
}

// Null for the disc node and for an empty one, so callers must check.
TArchivo* TNodo::Directorio() const {
  if (Clase == Sistema) return &static_cast<TSistema*>(Objeto)->Root();
  return ComoEntrada();
}

TNodo NodoDe(const QTreeWidgetItem* I) {
  if (!I) return {};
  TNodo n;
  n.Clase = TNodo::TClase(I->data(0, kRolClase).toInt());
  n.Objeto = reinterpret_cast<void*>(I->data(0, kRolObjeto).value<quintptr>());
  return n;
}

void LlenaArbol(QTreeWidget& T, TDisco& Dsk) {
  T.clear();
  const QIcon carpeta = IconoPropio(icCarpeta), otro = IconoPropio(icOtro);
  QTreeWidgetItem* raiz = Nodo(TNodo::Disco, &Dsk, Tq("Disco"), IconoPropio(icDisco));
  const QIcon part = IconoPropio(icParticion);
  // Built with an explicit stack: a deep tree from a medium must not exhaust ours.
  std::vector<std::pair<QTreeWidgetItem*, TArchivo*>> pila;
  size_t numero = 0;
  // numero counts positions from 0; NumeroDe turns each into the number shown.
  for (auto& p : Dsk.Particiones) {
    // Numbered as the partition table numbers them, as fdisk and the command line do.
    QTreeWidgetItem* n =
        Nodo(TNodo::Sistema, p.get(), NombreParticion(*p, size_t(Dsk.NumeroDe(numero++))), part);
    raiz->addChild(n);
    pila.emplace_back(n, &p->Root());
    while (!pila.empty()) {
      auto [padre, dir] = pila.back();
      pila.pop_back();
      QList<QTreeWidgetItem*> hijos;
      std::vector<std::pair<QTreeWidgetItem*, TArchivo*>> subdirs;
      for (auto& h : dir->Hijos) {
        switch (h->Tipo()) {
          case TTipoArchivo::Fichero:
            continue;
          case TTipoArchivo::Dir: {
            QTreeWidgetItem* d = Nodo(TNodo::Entrada, h.get(), Q(h->Nombre), carpeta);
            hijos.append(d);
            subdirs.emplace_back(d, h.get());
            break;
          }
          case TTipoArchivo::Otro:
            hijos.append(Nodo(TNodo::Entrada, h.get(), Q(h->Nombre), otro));
            break;
        }
      }
      padre->addChildren(hijos);
      // Pushed in reverse so the first subdirectory is popped first: for A, B the stack gets B,
      // then A.
      for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) pila.push_back(*it);
    }
  }
  T.addTopLevelItem(raiz);
  // Expansion is kept by the view, so the items must already be in T.
  T.expandAll();
}

QTreeWidgetItem* BuscaNodo(QTreeWidget& T, const void* O) {
  if (!O) return nullptr;
  std::vector<QTreeWidgetItem*> pila;
  for (int i = 0; i < T.topLevelItemCount(); ++i) pila.push_back(T.topLevelItem(i));
  while (!pila.empty()) {
    QTreeWidgetItem* n = pila.back();
    pila.pop_back();
    if (NodoDe(n).Objeto == O) return n;
    for (int i = 0; i < n->childCount(); ++i) pila.push_back(n->child(i));
  }
  return nullptr;
}
