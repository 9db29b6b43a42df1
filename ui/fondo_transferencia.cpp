// Moving files between the open disc and the host in the window: insertion, extraction,
// opening a file with the desktop and dragging out.
#include <sys/stat.h>

#include <QDrag>
#include <QMimeData>
#include <QTreeWidgetItem>
#include <QUrl>
#include <optional>

#include "core/modelo.h"
#include "core/transferencia.h"
#include "ui/espera.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/models/modelo_lista.h"
#include "ui/textos.h"
#include "ui/vistas.h"

// The error box of one file of a multi-file action, with "Skip all" and "Cancel":
// returns false when the action is to end.
bool TFondo::ErrorDeFichero(const QString& Mensaje, bool& Omitir) {
  AnotaLog(Mensaje);
  if (Omitir) return true;
  switch (Inter_.ErrorDeFichero(this, Mensaje)) {
    case TInteraccion::TRespuestaFallo::Aceptar:
      return true;
    case TInteraccion::TRespuestaFallo::OmitirTodos:
      Omitir = true;
      return true;
    case TInteraccion::TRespuestaFallo::Cancelar:
      break;
  }
  return false;
}

void TFondo::InsertaArchivos(const QStringList& Ficheros, bool ErrorPorFichero) {
  CompruebaRW();
  if (!Inter_.Pregunta(this, Tq("¿Desea añadir estos ficheros?"))) return;
  TArchivo* dir = Destino();
  if (!dir) AbortoSilencioso();
  // Overwriting deletes entries the list shows: it lists nothing meanwhile.
  Modelo->Vacia();
  TAlSalir fin{[&] { RellenaLista(NodoActual()); }};
  bool omitir = false;
  TPreguntasInsercion p;
  p.Sobreescribir = [&](const TArchivo&) {
    return Inter_.Pregunta(this, Tq("Ya existe el archivo. ¿Desea sobreescribirlo?"));
  };
  p.Error = [&](const std::string& Mensaje, const std::string& Motivo) {
    return ErrorDeFichero(Q(Mensaje + "\n" + Motivo), omitir);
  };
  TProgreso pr(*Espera, Tq("Insertando..."), int(Ficheros.size()));
  int i = 0;
  p.Avance = [&](const std::string&) { pr.Paso(i++); };
  // From the menu every chosen file is checked before anything is written; a drop may
  // bring folders and unreadable files, each that file's error only.
  p.ComprobarAntes = !ErrorPorFichero;
  std::vector<std::string> f;
  for (const QString& s : Ficheros) f.push_back(S(s));
  TAccionEscritura accion(dir->Sistema().Disco);
  ::InsertaArchivos(*dir, f, p, Opciones);
  accion.Termina();
}

void TFondo::AccionInsertar() {
  const QStringList f = Inter_.EligeFicheros(this, Tq("Insertar ficheros"));
  if (f.isEmpty()) return;
  InsertaArchivos(f, false);
}

void TFondo::SueltaEnLista(const QStringList& F) {
  Accion([&] { InsertaSoltados(F); });
}

void TFondo::InsertaSoltados(const QStringList& Ficheros) {
  const TNodo n = NodoActual();
  if (n.Clase == TNodo::Nada || n.Clase == TNodo::Disco || Ficheros.isEmpty()) return;
  InsertaArchivos(Ficheros, true);
}

void TFondo::AccionExtraer() {
  const std::vector<TArchivo*> sel = Seleccion();
  if (sel.empty()) return;
  CompruebaVigente();  // before the folder is asked for
  const QString c = Inter_.EligeCarpeta(this, Tq("Elija destino"));
  if (c.isEmpty()) return;
  Extrae(sel, c, true);
}

void TFondo::Extrae(const std::vector<TArchivo*>& Entradas, const QString& Carpeta,
                    bool Preguntar) {
  CompruebaVigente();
  // Two entries that would take one host name: the later one gets a numbered name,
  // which the log tells.
  const std::vector<std::string> nombres = NombresDeExtraccion(Entradas, &Registra);
  // The progress counts every entry below the selected ones.
  int64_t total = 0;
  for (TArchivo* a : Entradas) total += CuentaEntradas(*a);
  TProgreso pr(*Espera, Tq("Extrayendo..."), int(std::min<int64_t>(total, INT32_MAX)));
  int n = 0;
  if (!Preguntar) {
    // A private folder: what is there is replaced, and the first error is thrown.
    TPreguntasExtraccion p;
    p.Sobreescribir = [](const std::string&) { return TPreguntasExtraccion::TRespuesta::Si; };
    p.Avance = [&](TArchivo&) { pr.Paso(++n); };
    p.Aviso = &Registra;
    for (size_t i = 0; i < Entradas.size(); ++i)
      ExtraeArchivo(S(Carpeta) + "/", *Entradas[i], Opciones, p, nombres[i]);
    return;
  }
  // An existing host file is replaced only when the user says so, file by file or
  // for all of them.
  using TR = TPreguntasExtraccion::TRespuesta;
  std::optional<TR> todos;
  bool omitir = false;
  TPreguntasExtraccion p;
  p.Avance = [&](TArchivo&) { pr.Paso(++n); };
  p.Sobreescribir = [&](const std::string& Ruta) {
    if (todos) return *todos;
    const QString q = Tq("Ya existe el archivo. ¿Desea sobreescribirlo?") + "\n" + Q(Ruta);
    switch (Inter_.PreguntaSobreescribir(this, q)) {
      case TInteraccion::TRespuestaSobre::Si:
        return TR::Si;
      case TInteraccion::TRespuestaSobre::No:
        return TR::No;
      case TInteraccion::TRespuestaSobre::SiATodo:
        return *(todos = TR::Si);
      case TInteraccion::TRespuestaSobre::NoATodo:
        return *(todos = TR::No);
      case TInteraccion::TRespuestaSobre::Cancelar:
        break;
    }
    return TR::Cancelar;
  };
  p.Error = [&](const std::string& Mensaje) { return ErrorDeFichero(Q(Mensaje), omitir); };
  p.Aviso = &Registra;
  for (size_t i = 0; i < Entradas.size(); ++i)
    if (ExtraeArchivo(S(Carpeta) + "/", *Entradas[i], Opciones, p, nombres[i]).Cancelada) return;
}

namespace {
// A fresh private folder inside the temporary one.
QString Subcarpeta(const QString& Base, const QString& Nombre) {
  const QString r = Base + "/" + Nombre;
  if (mkdir(r.toLocal8Bit().constData(), 0700) != 0 && errno != EEXIST)
    throw ESistema(Formato(T("No se puede crear el directorio \"%s\""), S(r)));
  struct stat st {};
  if (lstat(r.toLocal8Bit().constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw ESistema(Formato(T("No se puede crear el directorio \"%s\""), S(r)));
  return r;
}
}  // namespace

void TFondo::DobleClicLista(int F) {
  Accion([&] { AbreFila(F); });
}

void TFondo::AbreFila(int Fila) {
  TArchivo* a = Modelo->Entrada(Fila);
  if (!a) return;
  switch (a->Tipo()) {
    case TTipoArchivo::Dir: {
      QTreeWidgetItem* actual = Arbol->currentItem();
      if (!actual) return;
      for (int i = 0; i < actual->childCount(); ++i)
        if (NodoDe(actual->child(i)).Objeto == a) {
          Arbol->setCurrentItem(actual->child(i));
          return;
        }
      return;
    }
    case TTipoArchivo::Fichero: {
      if (!Temporal_.isValid()) throw ESistema(T("No se puede crear el fichero"));
      CompruebaVigente();
      const QString d = Subcarpeta(Temporal(), "abrir");
      ExtraeArchivo(S(d) + "/", *a, Opciones);
      if (!Inter_.Abre(QUrl::fromLocalFile(d + "/" + Q(ComponenteSeguro(a->NombreWin())))))
        Inter_.Informa(this, Tq("No hay ninguna aplicación asociada a este tipo de fichero."));
      return;
    }
    case TTipoArchivo::Otro:
      return;
  }
}

QStringList TFondo::PreparaArrastre() {
  const std::vector<TArchivo*> sel = Seleccion();
  QStringList r;
  if (sel.empty() || !Temporal_.isValid()) return r;
  // Each drag gets its own folder, so a directory dragged twice does not collide.
  const QString d = Subcarpeta(Temporal(), QString("arrastre-%1").arg(++Arrastres_));
  Extrae(sel, d, false);
  for (TArchivo* a : sel) r.append(d + "/" + Q(ComponenteSeguro(a->NombreWin())));
  return r;
}

void TFondo::ArrastraFuera() {
  const QStringList f = PreparaArrastre();
  if (f.isEmpty()) return;
  auto* m = new QMimeData;
  QList<QUrl> u;
  for (const QString& s : f) u.append(QUrl::fromLocalFile(s));
  m->setUrls(u);
  m->setData(kMimeFilas, QByteArray("1"));
  auto* drag = new QDrag(Lista);
  drag->setMimeData(m);
  // The files are copies in a private folder: the drop copies them.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}
