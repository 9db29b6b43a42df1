#pragma once
// The main window: the open disc's partitions and directories as a tree, the selected
// directory's entries as a list, the actions of the edition's menus, and the hidden log.
#include <QMainWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/modelo.h"
#include "core/opciones.h"
#include "ui/apertura.h"
#include "ui/iconos.h"
#include "ui/models/arbol.h"

class QAction;
class QActionGroup;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QDragMoveEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class TAcerca;
class TArchivo;
class TDisco;
class TEspera;
class TInteraccion;
class TModeloLista;
class TPropiedades;
class TVistaArbol;
class TVistaLista;

class TFondo : public QMainWindow {
 public:
  // I answers every question and dialog; null uses the real boxes.
  explicit TFondo(TInteraccion* I = nullptr, QWidget* Padre = nullptr);
  ~TFondo() override;

  // ---- used by the other parts of the interface
  // The "Headers" menu's choices, handed to every extraction and insertion.
  TOpciones Opciones;

  void AnotaLog(const QString& S);
  // Shows Mensaje in an error box and appends it to the log (the application's handler).
  void MuestraError(const QString& Mensaje);
  // Runs F through the application's handler.
  bool Guarda(const std::function<void()>& F);
  // A user's action: through the handler, and not while another action runs.
  void Accion(const std::function<void()>& F);
  void RellenaArbol(bool KeepSel);
  void RellenaLista(const TNodo& N);
  // The shared path of "Open image": the image dialog unless Confirmar is false.
  void AbreFichero(const QString& Ruta, bool Confirmar = true);
  // Event handlers, also driven by tests; each runs through the handler.
  void SueltaEnLista(const QStringList& Ficheros);
  void SueltaEnArbol(const QStringList& Ficheros);
  void DobleClicLista(int Fila);
  void Renombra();
  // Extracts the selected rows into a fresh folder of the private temporary folder and
  // returns the host paths a drag offers.
  QStringList PreparaArrastre();
  // Selection helpers for the list (in list order) and the tree.
  std::vector<TArchivo*> Seleccion() const;
  void SeleccionaFilas(const std::vector<int>& Filas);
  void SeleccionaNodo(const void* Objeto);
  QString Log() const;
  QString Panel1() const;
  QString TextoArbol() const;  // the tree, two spaces per level (tests, --dump-tree)

  // ---- state
  std::unique_ptr<TDisco> DiscoActual;
  bool Priv = false;
  QString Temporal() const { return Temporal_.path(); }
  // The disk chooser of the device layer; empty where devices are not reachable.
  std::function<std::string()> EligeDsk;

  // ---- panes and forms
  TVistaArbol* Arbol;
  TVistaLista* Lista;
  TModeloLista* Modelo = nullptr;
  QPlainTextEdit* Logs;
  QSplitter* SplitLogs;
  TImagenes* Imagenes = nullptr;
  TPropiedades* Propiedades = nullptr;
  TEspera* Espera = nullptr;
  TAcerca* AcercaF = nullptr;
  TIconosExt Iconos;

 private:
  // ---- actions and menus, found by object name (their member names) from outside.
  QAction *Act_NImg, *Act_AImg, *Act_IFich, *Act_EFich, *Act_Salir;
  QAction *Act_ADsk, *Act_LDsk, *Act_EDsk;
  QAction *Act_Extraer, *Act_CabNinguna, *Act_CabAmsDos, *Act_CabPlus3, *Act_CabQL;
  QAction *Act_UnidadA, *Act_UnidadB, *Act_Det, *Act_Est, *Act_For, *Act_InfFDC;
  QAction* Act_Acerca;
  QAction *Act_P1, *Act_P2, *Act_Borrar, *Act_Dir, *Act_Renombrar, *Act_Refrescar;
  QAction* Act_Log;
  QMenu *MenuArchivo, *MenuDisco, *MenuOpciones, *MenuCabeceras, *MenuBajoNivel, *MenuAyuda;
  QMenu *MenuArbol, *MenuLista;

  void CreaAcciones();
  void CreaMenus();
  void Conecta(QAction* A, void (TFondo::*M)());
  void CambiaArbol();
  void CambiaLista();
  TNodo NodoActual() const;
  TArchivo* Destino() const;  // the directory of insertions and new directories
  void CompruebaPriv();
  void CompruebaRW();
  // Before entries are read: when another program changed the image, the entries shown
  // may name its new bytes; the read is refused, with an offer to read the image again.
  void CompruebaVigente();
  void CierraDisco();
  // What the open disc came from (a host file or "*" and a device) and the choices of
  // the opening dialog, to open it again (F5, or when a reopening is cancelled).
  std::string Abierto_;
  TImagenes::TEleccion Eleccion_;
  // The selected node and rows by their paths, which outlive the model objects.
  struct TVista {
    TNodo::TClase Clase = TNodo::Nada;
    size_t Particion = 0;
    std::string Ruta;
    std::vector<std::string> Filas;
  };
  TVista Vista() const;
  void RestauraVista(const TVista& V);
  // Opens Abierto_ again with Eleccion_, without asking, and restores V.
  void Reabre(const TVista& V);
  // The caption, the status panel and the tree of the disc just opened.
  void MuestraDisco(bool KeepSel = false);
  void SeleccionaPrimera();
  // Whether the selected node's file system can be written at all (not unknown).
  bool SistemaEscribible() const;
  bool Puede(TOperacion Op) const;  // ... and offers Op
  bool CreaDirectorios() const;     // ... and makes directories
  void PonEstado();                 // the status bar's counts and free space
  // Keys of the panes: Enter, Backspace, Alt+Up, Shift+F10.
  bool TeclaPanel(QObject* O, QKeyEvent* K);
  void VeAlPadre();
  // Sorting by a header click: ascending, descending, then the file system's order.
  void ClicCabecera(int Columna);
  void GuardaAjustes() const;
  void LeeAjustes();
  void LiberaPaneles();  // the panes let go of the open disc's objects
  void PonPanel(const QString& S);
  void InsertaArchivos(const QStringList& Ficheros, bool ErrorPorFichero);
  void InsertaSoltados(const QStringList& Ficheros);
  void AbreSoltado(const QStringList& Ficheros);
  void AbreFila(int Fila);
  void RenombraSeleccion();
  void Borra();
  void ArrastraFuera();
  // Extracts the entries (directories with everything below) into Carpeta, with progress.
  // Preguntar: a folder of the user's, where an existing file is replaced only when the
  // user says so and a failing entry is reported while the others go on; otherwise a
  // private folder of the program.
  void Extrae(const std::vector<TArchivo*>& Entradas, const QString& Carpeta, bool Preguntar);
  bool ErrorDeFichero(const QString& Mensaje, bool& Omitir);

  void AccionAbrirImagen();
  void AccionAbrirDisco();
  void AccionLeerDisco();
  void AccionEscribirDisco();
  void AccionInsertar();
  void AccionExtraer();
  void AccionBorrar();
  void AccionCrearDir();
  void AccionP1();
  void AccionP2();
  void AccionAcerca();
  void AccionRefrescar();

  bool eventFilter(QObject* O, QEvent* E) override;
  friend void ConectaBajoNivel(TFondo& W);  // ui/bajo_nivel_ui.cpp
  void closeEvent(QCloseEvent* E) override;
  void dragEnterEvent(QDragEnterEvent* E) override;
  void dropEvent(QDropEvent* E) override;
  void dragMoveEvent(QDragMoveEvent* E) override;
  bool SobreLista(const QPoint& P) const;

  std::unique_ptr<TInteraccion> Propia_;
  TInteraccion& Inter_;
  QTemporaryDir Temporal_;
  int Arrastres_ = 0;
  bool Ocupado_ = false;
  QLabel *Panel1_, *Panel2_;
  QSplitter* Split_;
};

// Gives each of Acciones' texts (a menu's entries or titles) a mnemonic letter not
// used by another.
void PonMnemonicos(const QList<QAction*>& Acciones);
