#pragma once
// The tree pane's nodes: the disc, its partitions and every directory, each carrying
// the model object it shows. Directories are added eagerly (files never are tree nodes);
// the list of a directory is made only when it is selected.
#include <QTreeWidgetItem>

class QTreeWidget;
class TDisco;
class TSistema;
class TArchivo;

struct TNodo {
  enum TClase { Nada, Disco, Sistema, Entrada };
  TClase Clase = Nada;
  void* Objeto = nullptr;

  TDisco* ComoDisco() const { return Clase == Disco ? static_cast<TDisco*>(Objeto) : nullptr; }
  TSistema* ComoSistema() const {
    return Clase == Sistema ? static_cast<TSistema*>(Objeto) : nullptr;
  }
  TArchivo* ComoEntrada() const {
    return Clase == Entrada ? static_cast<TArchivo*>(Objeto) : nullptr;
  }
  // The directory whose children the list shows (a partition's root), or null.
  TArchivo* Directorio() const;
};

TNodo NodoDe(const QTreeWidgetItem* I);

// "Partición 2 (VFAT)": the partition's number (from 1) and its file system's name.
QString NombreParticion(const TSistema& S, size_t Numero);

// Fills T with Dsk's nodes (T is emptied first) and expands them all.
void LlenaArbol(QTreeWidget& T, TDisco& Dsk);
// The node showing object O, or null.
QTreeWidgetItem* BuscaNodo(QTreeWidget& T, const void* O);
