#pragma once
// The window's own pictures and the list's icons by file extension.
#include <QHash>
#include <QIcon>
#include <QString>

// The window's image list, by index.
enum TIconoPropio {
  icNuevaImagen = 0,
  icAbrirImagen = 1,
  icAbrirDisco = 2,
  icDisco = 3,
  icParticion = 4,
  icCarpeta = 5,  // closed; the open folder is its Selected mode
  icCarpetaAbierta = 6,
  icOtro = 7,
};
QIcon IconoPropio(TIconoPropio I);

// The extension an icon is looked up by: upper-case with its dot, ".ç" when there is
// none. QL names use "_" for the dot (boot_bas is boot.bas) when Ql is set.
QString ExtensionDe(const QString& Nombre, bool Ql);

// Icons of file types by extension, asked of the desktop's MIME database without
// touching any file, cached in first-use order (ListaExt).
class TIconosExt {
 public:
  explicit TIconosExt(bool Ql) : Ql_(Ql) {}
  QIcon IconoDe(const QString& Nombre);
  QIcon Carpeta();
  int Consultas() const { return Consultas_; }  // how often the database was asked

 private:
  bool Ql_;
  QHash<QString, QIcon> Lista_;
  QIcon Carpeta_;
  int Consultas_ = 0;
};

// Points Qt at an installed icon theme when no desktop session chose one.
void PreparaTemaIconos();
