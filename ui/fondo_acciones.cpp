// The window's actions and menus: creation, enabling by the selection, and the small
// actions of the menus (properties, about, refresh).
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "core/edicion.h"
#include "core/modelo.h"
#include "core/sistema_no.h"
#include "ui/acerca.h"
#include "ui/discos.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/models/modelo_lista.h"
#include "ui/propiedades.h"
#include "ui/textos.h"
#include "ui/vistas.h"

// ------------------------------------------------------------------ actions and menus

void TFondo::Conecta(QAction* A, void (TFondo::*M)()) {
  // Handlers connected here run inside Accion, so their errors are shown and a trigger during
  // another action is ignored. M is captured by value, because the connection outlives this call.
  connect(A, &QAction::triggered, this, [this, M] { Accion([&] { (this->*M)(); }); });
}

void TFondo::Accion(const std::function<void()>& F) {
  // While an action runs, the window takes no input but still handles timers; an
  // action queued meanwhile (a drop) would find the model half-changed: it is dropped.
  if (Ocupado_) return;
  Ocupado_ = true;
  RespuestasSector() = {};
  Guarda(F);
  Ocupado_ = false;
}

void TFondo::CreaAcciones() {
  auto nueva = [this](const char* Texto, const QIcon& I = {}) {
    auto* a = new QAction(I, Tq(Texto), this);
    return a;
  };
  Act_NImg = nueva("Nueva imagen", IconoPropio(icNuevaImagen));
  Act_NImg->setEnabled(false);  // no operation in any edition
  Act_AImg = nueva("Abrir imagen", IconoPropio(icAbrirImagen));
  Act_AImg->setShortcut(QKeySequence::Open);
  Conecta(Act_AImg, &TFondo::AccionAbrirImagen);
  Act_Salir = nueva("Salir");
  Act_Salir->setShortcut(QKeySequence::Quit);
  connect(Act_Salir, &QAction::triggered, this, &QWidget::close);
  Act_ADsk = nueva("Abrir disco", IconoPropio(icAbrirDisco));
  Conecta(Act_ADsk, &TFondo::AccionAbrirDisco);
  Act_LDsk = nueva("Leer disco");
  Conecta(Act_LDsk, &TFondo::AccionLeerDisco);
  Act_EDsk = nueva("Escribir disco");
  Act_EDsk->setEnabled(false);
  Conecta(Act_EDsk, &TFondo::AccionEscribirDisco);

  Act_Extraer = nueva("Extraer");
  Act_Extraer->setCheckable(true);
  connect(Act_Extraer, &QAction::toggled, this, [this](bool B) {
    Opciones.ExtraerCab = B;
    if (Modelo) Modelo->PonOpciones(Opciones);
  });
  auto* grupo = new QActionGroup(this);
  auto cab = [&](const char* Texto, TTipoCab Valor) {
    QAction* a = nueva(Texto);
    a->setCheckable(true);
    grupo->addAction(a);
    connect(a, &QAction::triggered, this, [this, Valor] { Opciones.TipoCab = Valor; });
    return a;
  };
  Act_CabNinguna = cab("Ninguna", TTipoCab::Ninguna);
  Act_CabAmsDos = cab("AmsDOS", TTipoCab::AmsDOS);
  Act_CabPlus3 = cab("+3DOS", TTipoCab::Plus3DOS);
  Act_CabQL = cab("QL", TTipoCab::QL);
  Act_CabNinguna->setChecked(true);

  auto* unidades = new QActionGroup(this);
  Act_UnidadA = new QAction("A:", this);
  Act_UnidadB = new QAction("B:", this);
  for (QAction* a : {Act_UnidadA, Act_UnidadB}) {
    a->setCheckable(true);
    unidades->addAction(a);
  }
  Act_UnidadA->setChecked(true);
  Act_Det = nueva("Detectar");
  Act_Est = nueva("Establecer");
  Act_For = nueva("Formatear");
  Act_InfFDC = nueva("Información");
  Act_Acerca = nueva("Acerca de...");
  Conecta(Act_Acerca, &TFondo::AccionAcerca);

  Act_P1 = nueva("Propiedades");
  Conecta(Act_P1, &TFondo::AccionP1);
  Act_P2 = nueva("Propiedades");
  Conecta(Act_P2, &TFondo::AccionP2);
  // The entry actions of every edition (the general one shows them in the list's
  // context menu only).
  Act_IFich = nueva("Insertar ficheros");
  Act_IFich->setShortcut(Qt::CTRL | Qt::Key_I);
  Conecta(Act_IFich, &TFondo::AccionInsertar);
  Act_EFich = nueva("Extraer ficheros");
  Act_EFich->setShortcut(Qt::CTRL | Qt::Key_E);
  Conecta(Act_EFich, &TFondo::AccionExtraer);
  Act_Borrar = nueva("Borrar");
  Act_Borrar->setShortcut(QKeySequence::Delete);
  Act_Borrar->setShortcutContext(Qt::WidgetShortcut);  // the list's key handler runs it
  Conecta(Act_Borrar, &TFondo::AccionBorrar);
  Act_Renombrar = nueva("Renombrar");
  Act_Renombrar->setShortcut(Qt::Key_F2);
  Act_Renombrar->setShortcutContext(Qt::WidgetShortcut);
  connect(Act_Renombrar, &QAction::triggered, this, [this] { Renombra(); });
  for (QAction* a : {Act_IFich, Act_EFich}) addAction(a);
  Act_Dir = nueva("Crear directorio", IconoPropio(icCarpetaAbierta));
  Conecta(Act_Dir, &TFondo::AccionCrearDir);
  // The log holds every error and the start-up notices; hidden until asked for.
  Act_Log = nueva("Ver registro");
  Act_Log->setCheckable(true);
  connect(Act_Log, &QAction::toggled, this, [this](bool B) { Logs->setVisible(B); });
  Act_Refrescar = new QAction(this);
  Act_Refrescar->setShortcut(QKeySequence::Refresh);
  Conecta(Act_Refrescar, &TFondo::AccionRefrescar);
  addAction(Act_Refrescar);
  // Tests and later menus find the actions by their member names.
  const std::pair<QAction*, const char*> nombres[] = {{Act_NImg, "Act_NImg"},
                                                      {Act_AImg, "Act_AImg"},
                                                      {Act_IFich, "Act_IFich"},
                                                      {Act_EFich, "Act_EFich"},
                                                      {Act_Salir, "Act_Salir"},
                                                      {Act_ADsk, "Act_ADsk"},
                                                      {Act_LDsk, "Act_LDsk"},
                                                      {Act_EDsk, "Act_EDsk"},
                                                      {Act_Extraer, "Act_Extraer"},
                                                      {Act_CabNinguna, "Act_CabNinguna"},
                                                      {Act_CabAmsDos, "Act_CabAmsDos"},
                                                      {Act_CabPlus3, "Act_CabPlus3"},
                                                      {Act_CabQL, "Act_CabQL"},
                                                      {Act_UnidadA, "Act_UnidadA"},
                                                      {Act_UnidadB, "Act_UnidadB"},
                                                      {Act_Det, "Act_Det"},
                                                      {Act_Est, "Act_Est"},
                                                      {Act_For, "Act_For"},
                                                      {Act_InfFDC, "Act_InfFDC"},
                                                      {Act_Acerca, "Act_Acerca"},
                                                      {Act_P1, "Act_P1"},
                                                      {Act_P2, "Act_P2"},
                                                      {Act_Borrar, "Act_Borrar"},
                                                      {Act_Dir, "Act_Dir"},
                                                      {Act_Renombrar, "Act_Renombrar"},
                                                      {Act_Refrescar, "Act_Refrescar"},
                                                      {Act_Log, "Act_Log"}};
  for (auto [a, n] : nombres)
    if (a) a->setObjectName(n);
}

void TFondo::CreaMenus() {
  const bool ql = Edicion().EsQL;
  MenuArchivo = menuBar()->addMenu(Tq("Archivo"));
  MenuArchivo->addAction(Act_NImg);
  MenuArchivo->addAction(Act_AImg);
  MenuArchivo->addSeparator();
  if (ql) {
    MenuArchivo->addAction(Act_IFich);
    MenuArchivo->addAction(Act_EFich);
    MenuArchivo->addSeparator();
  }
  MenuArchivo->addAction(Act_Salir);
  MenuDisco = menuBar()->addMenu(Tq("Disco"));
  MenuDisco->addAction(Act_ADsk);
  MenuDisco->addAction(Act_LDsk);
  MenuDisco->addAction(Act_EDsk);
  MenuOpciones = menuBar()->addMenu(Tq("Opciones"));
  MenuCabeceras = MenuOpciones->addMenu(Tq("Cabeceras"));
  MenuCabeceras->addAction(Act_Extraer);
  MenuCabeceras->addSeparator();
  for (QAction* a : {Act_CabNinguna, Act_CabAmsDos, Act_CabPlus3, Act_CabQL})
    MenuCabeceras->addAction(a);
  MenuOpciones->addAction(Act_Log);
  MenuBajoNivel = menuBar()->addMenu(Tq("Bajo nivel"));
  QMenu* unidad = MenuBajoNivel->addMenu(Tq("Unidad"));
  unidad->addAction(Act_UnidadA);
  unidad->addAction(Act_UnidadB);
  QMenu* formato = MenuBajoNivel->addMenu(Tq("Formato"));
  formato->addAction(Act_Det);
  formato->addAction(Act_Est);
  MenuBajoNivel->addSeparator();
  MenuBajoNivel->addAction(Act_For);
  MenuBajoNivel->addSeparator();
  MenuBajoNivel->addAction(Act_InfFDC);
  MenuAyuda = menuBar()->addMenu(Tq("Ayuda"));
  MenuAyuda->addAction(Act_Acerca);

  MenuArbol = new QMenu(this);
  MenuArbol->addAction(Act_P1);
  MenuLista = new QMenu(this);
  MenuLista->addAction(Act_P2);
  MenuLista->addSeparator();
  for (QAction* a : {Act_EFich, Act_IFich, Act_Renombrar, Act_Borrar}) MenuLista->addAction(a);
  MenuLista->addSeparator();
  MenuLista->addAction(Act_Dir);
  const std::pair<QMenu*, const char*> nombres[] = {
      {MenuArchivo, "MenuArchivo"},     {MenuDisco, "MenuDisco"},
      {MenuOpciones, "MenuOpciones"},   {MenuCabeceras, "MenuCabeceras"},
      {MenuBajoNivel, "MenuBajoNivel"}, {MenuAyuda, "MenuAyuda"},
      {MenuArbol, "MenuArbol"},         {MenuLista, "MenuLista"}};
  for (auto [m, n] : nombres) m->setObjectName(n);
  // Mnemonics: each menu's entries, and the menu bar's titles, get a letter of their own.
  PonMnemonicos(menuBar()->actions());
  // Letters are given last, once the menus are filled, and need to differ only within one menu.
  // findChildren also finds the submenus and the two context menus.
  for (QMenu* m : findChildren<QMenu*>()) PonMnemonicos(m->actions());
}

// Takes the first letter of a text that no earlier one has used. For Archivo, Disco, Opciones,
// Bajo nivel and Ayuda that gives A, D, O, B and, with A taken, the y of Ayuda. A text whose
// letters are all in use stays without one.
void PonMnemonicos(const QList<QAction*>& Acciones) {
  QString usadas;
  for (QAction* a : Acciones) {
    QString t = a->text();
    if (t.isEmpty() || a->isSeparator()) continue;
    // A text that already has a mnemonic keeps it, and its letter is reserved for the texts after
    // it. An & at the very end marks no letter and does not count.
    if (const int y = t.indexOf('&'); y >= 0 && y + 1 < t.size()) {
      usadas += t[y + 1].toLower();
      continue;
    }
    for (int i = 0; i < t.size(); ++i) {
      const QChar c = t[i].toLower();
      if (c.isLetter() && !usadas.contains(c)) {
        usadas += c;
        t.insert(i, '&');
        // A submenu's entry takes its text from the menu's title, so the title is what has to
        // change.
        if (QMenu* m = a->menu())
          m->setTitle(t);
        else
          a->setText(t);
        break;
      }
    }
  }
}

bool TFondo::SistemaEscribible() const {
  const TArchivo* d = NodoActual().Directorio();
  // dynamic_cast on a pointer gives null for other types, so a directory is turned down only when
  // its system is TSis_No, which stands for an unknown one. A node without a directory gives false
  // before Sistema() is called.
  return d && !dynamic_cast<const TSis_No*>(&d->Sistema());
}

bool TFondo::Puede(TOperacion Op) const {
  // The order matters: SistemaEscribible has checked that Directorio() is not null before it is
  // dereferenced here.
  return SistemaEscribible() && NodoActual().Directorio()->Sistema().Puede(Op);
}

// The general edition makes no directories yet, whatever its file systems can do.
bool TFondo::CreaDirectorios() const { return Puede(TOperacion::CrearDir); }

void TFondo::CambiaArbol() {
  const TNodo n = NodoActual();
  Act_P1->setEnabled(n.Clase != TNodo::Nada);
  // A disc node counts as no directory, as in RellenaLista, so inserting and making directories
  // are off there.
  const bool dir = n.Clase != TNodo::Nada && n.Clase != TNodo::Disco && SistemaEscribible();
  Act_Dir->setEnabled(dir && CreaDirectorios());
  Act_IFich->setEnabled(dir && Puede(TOperacion::Insertar));
  // When the refill resets the list's model, CambiaLista runs from modelReset and sets the list's
  // own actions.
  RellenaLista(n);
}

void TFondo::CambiaLista() {
  const size_t n = Lista->selectionModel() ? Lista->selectionModel()->selectedRows().size() : 0;
  // With three rows selected, properties are off in the QL edition and on in the others, where
  // AccionP2 shows the first row.
  Act_P2->setEnabled(Edicion().EsQL ? n == 1 : n >= 1);
  Act_Borrar->setEnabled(n >= 1 && Puede(TOperacion::Borrar));
  Act_Renombrar->setEnabled(n >= 1 && Puede(TOperacion::Renombrar));
  // Extracting only reads the disc, so it does not ask Puede and stays available on systems that
  // cannot be written.
  Act_EFich->setEnabled(n >= 1);
  PonEstado();
}

// Rebuilds the second panel from scratch. With no directory in the list the parts stay empty, and
// so the panel is cleared.
void TFondo::PonEstado() {
  // "3 entradas · 1.234 bytes seleccionados · 5.678 bytes libres"
  const QLocale l;
  QStringList partes;
  if (TArchivo* d = Modelo->Directorio()) {
    partes << Q(Formato(T("%d entradas"), int64_t(Modelo->rowCount())));
    const std::vector<TArchivo*> sel = Seleccion();
    if (!sel.empty()) {
      int64_t bytes = 0;
      // Directories count as selected but add no bytes: files of 1000 and 234 bytes plus one
      // directory read as 3 selected and 1234 bytes.
      for (TArchivo* a : sel)
        if (!a->EsDir()) bytes += a->Long;
      partes << Q(Formato(T("%d seleccionadas (%s bytes)"), int64_t(sel.size()),
                          S(TModeloLista::TextoLargo(l, bytes))));
    }
    uint64_t total = 0, libre = 0;
    // Espacio gives false when the file system does not know its space, and the part is then left
    // out and not shown as 0.
    if (d->Sistema().Espacio(total, libre))
      partes << Q(Formato(T("%s bytes libres"), S(TModeloLista::TextoLargo(l, qint64(libre)))));
  }
  Panel2_->setText(partes.join(QStringLiteral("  ·  ")));
}

// ------------------------------------------------------------------ properties, about

void TFondo::AccionP1() {
  const TNodo n = NodoActual();
  // The casts to TObjeto give the three branches one type, which ?: requires. The first kind that
  // fits the node wins, and a null at the end means that there is nothing to show.
  TObjeto* o = n.ComoDisco()     ? static_cast<TObjeto*>(n.ComoDisco())
               : n.ComoSistema() ? static_cast<TObjeto*>(n.ComoSistema())
                                 : static_cast<TObjeto*>(n.ComoEntrada());
  if (!o) return;
  // The size and free space of a file system that knows them, after its own lines.
  TLineas extra;
  uint64_t total = 0, libre = 0;
  // A disc or an entry gets no extra lines. The lines have the form name=value, and total and
  // libre are used only when Espacio returned true.
  if (TSistema* s = n.ComoSistema(); s && s->Espacio(total, libre)) {
    const QLocale l;
    extra.push_back(T("Tamaño") + "=" + S(TModeloLista::TextoLargo(l, qint64(total))) + " bytes");
    extra.push_back(T("Libre") + "=" + S(TModeloLista::TextoLargo(l, qint64(libre))) + " bytes");
  }
  Propiedades->Muestra(*o, extra);
}

void TFondo::AccionP2() {
  const std::vector<TArchivo*> sel = Seleccion();
  // Seleccion sorts by row, so this is the topmost selected row and not the one clicked first:
  // rows 7 and 3 show row 3.
  if (!sel.empty()) Propiedades->Muestra(*sel.front());
}

void TFondo::AccionAcerca() { Inter_.Ejecuta(*AcercaF); }

void TFondo::AccionRefrescar() {
  // Read again from the medium: another program may have changed it.
  if (!DiscoActual || Abierto_.empty()) return;
  // The view is saved before CierraDisco empties the panes, and as paths, because the reopened
  // disc has new objects. Abierto_ and Eleccion_ survive the closing and tell Reabre what to open.
  const TVista v = Vista();
  CierraDisco();
  Reabre(v);
}
