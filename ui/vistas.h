#pragma once
// The tree and list panes: stock Qt views whose drag-and-drop events go to the window.
#include <QTableView>
#include <QTreeWidget>
#include <functional>

class QDropEvent;

// What a pane does with the files of a drop: whether it takes them now, and the drop.
struct TDestinoSoltar {
  Qt::DropAction Accion = Qt::CopyAction;  // the only effect the pane accepts
  std::function<bool(const QDropEvent& E)> Acepta;
  std::function<void(const QStringList& Ficheros)> Suelta;
};

// The host file paths of a drop, in the order it delivers them.
QStringList FicherosDe(const QMimeData* M);
// Marks the rows this program drags out, so its own list refuses them.
inline constexpr const char* kMimeFilas = "application/x-sectorama-filas";

class TVistaArbol : public QTreeWidget {
 public:
  explicit TVistaArbol(QWidget* Padre) : QTreeWidget(Padre) {}
  TDestinoSoltar Destino;

 protected:
  void dragEnterEvent(QDragEnterEvent* E) override;
  void dragMoveEvent(QDragMoveEvent* E) override;
  void dropEvent(QDropEvent* E) override;
};

class TVistaLista : public QTableView {
 public:
  explicit TVistaLista(QWidget* Padre) : QTableView(Padre) {}
  TDestinoSoltar Destino;
  // Runs a drag of the selected rows out of the window.
  std::function<void()> Arrastra;
  bool Editando() const { return state() == EditingState; }

 protected:
  void startDrag(Qt::DropActions) override;
  void dragEnterEvent(QDragEnterEvent* E) override;
  void dragMoveEvent(QDragMoveEvent* E) override;
  void dropEvent(QDropEvent* E) override;
};
