// Moving files between the open disc and the host in the window: insertion, extraction,
// opening a file with the desktop and dragging out.
#include <sys/stat.h>

#include <QDrag>
#include <QMimeData>
#include <QTreeWidgetItem>
#include <QUrl>

#include "core/modelo.h"
#include "core/transferencia.h"
#include "ui/espera.h"
#include "ui/fondo.h"
#include "ui/guardia.h"
#include "ui/interaccion.h"
#include "ui/models/modelo_lista.h"
#include "ui/textos.h"
#include "ui/vistas.h"

void TFondo::InsertaArchivos(const QStringList& Ficheros, bool ErrorPorFichero) {
  CompruebaRW();
  if (!Inter_.Pregunta(this, Tq("¿Desea añadir estos ficheros?"))) return;
  TArchivo* dir = Destino();
  if (!dir) AbortoSilencioso();
  // Overwriting deletes entries the list shows: it lists nothing meanwhile.
  bool dirBorrado = false;
  Modelo->Vacia();
  TAlSalir fin{[&] {
    if (dirBorrado)
      RellenaArbol(true);
    else
      RellenaLista(NodoActual());
  }};
  TPreguntasInsercion p;
  p.Sobreescribir = [&](const TArchivo& A) {
    const bool si = Inter_.Pregunta(this, Tq("Ya existe el archivo. ¿Desea sobreescribirlo?"));
    if (si && A.EsDir()) dirBorrado = true;
    return si;
  };
  p.Error = [&](const std::string& Mensaje, const std::string& Motivo) {
    AnotaLog(Q(Mensaje + ": " + Motivo));
    Inter_.Error(this, Q(Mensaje));
  };
  TProgreso pr(*Espera, Tq("Insertando..."), int(Ficheros.size()));
  int i = 0;
  for (const QString& f : Ficheros) {
    pr.Paso(i++);
    try {
      ::InsertaArchivos(*dir, {S(f)}, p, Opciones);
    } catch (const EModelo& e) {
      // A dropped folder or an unreadable file is that file's error only.
      if (!ErrorPorFichero) throw;
      p.Error(Formato(T("El archivo \"%s\" no se pudo añadir"), S(f)), e.what());
    }
  }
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
  const QString c = Inter_.EligeCarpeta(this, Tq("Elija destino"));
  if (c.isEmpty()) return;
  Extrae(sel, c);
}

void TFondo::Extrae(const std::vector<TArchivo*>& Entradas, const QString& Carpeta) {
  // The progress counts every entry below the selected ones.
  int64_t total = 0;
  std::vector<const TArchivo*> pila(Entradas.begin(), Entradas.end());
  while (!pila.empty()) {
    const TArchivo* a = pila.back();
    pila.pop_back();
    ++total;
    for (auto& h : a->Hijos) pila.push_back(h.get());
  }
  TProgreso pr(*Espera, Tq("Extrayendo..."), int(std::min<int64_t>(total, INT32_MAX)));
  int n = 0;
  for (TArchivo* a : Entradas)
    ExtraeArchivo(S(Carpeta) + "/", *a, Opciones, [&](TArchivo&) { pr.Paso(++n); });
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
      const QString d = Subcarpeta(Temporal(), "abrir");
      ExtraeArchivo(S(d) + "/", *a, Opciones);
      Inter_.Abre(QUrl::fromLocalFile(d + "/" + Q(ComponenteSeguro(a->NombreWin()))));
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
  Extrae(sel, d);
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
  drag->exec(Qt::MoveAction);
}
