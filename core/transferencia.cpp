#include "core/transferencia.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/diario.h"
#include "core/flujo.h"
#include "core/registros.h"

// Makes one path component of any name: "a/b" becomes "a_b", ".." becomes "_.." and an empty name
// becomes "_". The dot check comes last because dropping NUL bytes can itself leave "..".
std::string ComponenteSeguro(std::string Nombre) {
  std::string r;
  for (char c : Nombre) {
    if (c == '\0') continue;
    const auto u = static_cast<unsigned char>(c);
    r += c == '/' || u < 0x20 || u == 0x7F ? '_' : c;
  }
  if (r.empty() || r == "." || r == "..") r = "_" + r;
  return r;
}

std::string NombreAnfitrion(TArchivo& A) { return ComponenteSeguro(A.NombreWin()); }

std::vector<std::string> NombresDeExtraccion(const std::vector<TArchivo*>& Entradas,
                                             const std::function<void(const std::string&)>& Aviso) {
  std::vector<std::string> r;
  r.reserve(Entradas.size());
  for (TArchivo* a : Entradas) r.push_back(NombreAnfitrion(*a));
  // Every name any entry has of its own is taken, so a numbered one steals none.
  std::unordered_set<std::string> tomados(r.begin(), r.end());
  std::unordered_map<std::string, size_t> primero;
  for (size_t i = 0; i < r.size(); ++i) {
    auto [it, nuevo] = primero.try_emplace(r[i], i);
    if (nuevo) continue;
    const std::string& n = r[i];
    const size_t punto = n.find_last_of('.');
    const bool ext = punto != std::string::npos && punto > 0;
    const std::string base = ext ? n.substr(0, punto) : n, cola = ext ? n.substr(punto) : "";
    std::string otro;
    for (int k = 2;; ++k)
      if (tomados.insert(otro = base + " (" + std::to_string(k) + ")" + cola).second) break;
    if (Aviso)
      Aviso(Formato(T("\"%s\" y \"%s\" se extraerían con el mismo nombre; el segundo se guarda "
                      "como \"%s\""),
                    Entradas[it->second]->Ruta(), Entradas[i]->Ruta(), otro));
    r[i] = otro;
  }
  return r;
}

void VuelcaEscrituras(TDisco& D) {
  if (auto* im = dynamic_cast<TIm_Virtual*>(D.Hard.get())) im->Flujo().Flush();
  D.Hard->Vuelca();
}

void TAccionEscritura::Termina() {
  D_.Hard->Vuelca();
  D_.Hard->Sincroniza();
  // Until the image is synced the action may still fail, and be undone.
  Hecha_ = true;
  if (TDiario* j = D_.Hard->Diario()) j->Termina();
}

TAccionEscritura::~TAccionEscritura() {
  if (Hecha_) return;
  try {
    TDiario* j = D_.Hard->Diario();
    if (j && j->Activo()) {
      const TDiario::TDeshecho r = j->Deshaz();
      if (r == TDiario::TDeshecho::Nada) return;
      // What the file systems hold in memory is the failed action's picture: no more
      // writes through it.
      D_.Hard->QuitaEscritura();
      AvisoDiario(r == TDiario::TDeshecho::Deshecho
                      ? T("La acción falló y se ha deshecho; vuelva a abrir la imagen")
                      : T("La acción falló y no se pudo deshacer: se deshará al volver a "
                          "abrir la imagen"));
      return;
    }
    D_.Hard->Vuelca();
    D_.Hard->Sincroniza();
    if (j) j->Termina();
  } catch (const std::exception& e) {
    Registra(e.what());  // the action's own error is the one reported
  }
}

namespace {
TFileStream* FicheroDe(TDisco& D) {
  auto* im = dynamic_cast<TIm_Virtual*>(D.Hard.get());
  return im ? dynamic_cast<TFileStream*>(&im->Flujo()) : nullptr;
}
}  // namespace

void CompruebaSinCambios(TDisco& D) {
  if (TFileStream* f = FicheroDe(D)) f->CheckUnchanged();
}

bool CambiadaFuera(TDisco& D) {
  TFileStream* f = FicheroDe(D);
  return f && f->ChangedOutside();
}

int64_t CuentaEntradas(const TArchivo& A) {
  int64_t n = 0;
  // An explicit stack keeps a deep tree off the call stack. A itself counts, so a directory with
  // two files gives 3.
  std::vector<const TArchivo*> pila{&A};
  while (!pila.empty()) {
    const TArchivo* a = pila.back();
    pila.pop_back();
    ++n;
    for (auto& h : a->Hijos) pila.push_back(h.get());
  }
  return n;
}

namespace {

// A directory descriptor that closes itself.
struct TDirFd {
  int Fd = -1;
  explicit TDirFd(int F) : Fd(F) {}
  ~TDirFd() {
    if (Fd >= 0) close(Fd);
  }
  TDirFd(const TDirFd&) = delete;
  TDirFd& operator=(const TDirFd&) = delete;
};

std::string Motivo(int E) { return std::string(": ") + std::strerror(E); }

struct TExtraccion {
  const TOpciones& Op;
  const TPreguntasExtraccion& P;
  TResultadoExtraccion R;

  // The entry's date as the host file's modification time; without one, the file
  // keeps the time of its extraction.
  static void PonFecha(int Fd, const TArchivo& A) {
    timespec t[2];
    if (!MomentoAHora(A.Momento, t[1])) return;
    t[0].tv_sec = 0;
    t[0].tv_nsec = UTIME_OMIT;
    futimens(Fd, t);
  }

  // One entry's failure: reported, and the extraction goes on unless told otherwise.
  void Falla(const std::string& Mensaje) {
    // Without an Error callback the first failure throws and ends the whole extraction. A false
    // answer only sets Cancelada, which Dir checks before each child.
    ++R.Fallos;
    if (!P.Error) throw ESistema(Mensaje);
    if (!P.Error(Mensaje)) R.Cancelada = true;
  }

  void Dir(int DirFd, const std::string& Ruta, const std::string& Nombre, TArchivo& Nodo,
           int Nivel) {
    const std::string msg = Formato(T("No se puede crear el directorio \"%s\""), Ruta);
    if (Nivel > 256) return Falla(msg);
    // An existing directory is merged into; anything else of that name is not touched.
    if (mkdirat(DirFd, Nombre.c_str(), 0777) != 0 && errno != EEXIST)
      return Falla(msg + Motivo(errno));
    TDirFd sub(openat(DirFd, Nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.Fd < 0) return Falla(msg + Motivo(errno == ELOOP ? ENOTDIR : errno));
    std::vector<TArchivo*> hijos;
    for (auto& h : Nodo.Hijos) hijos.push_back(h.get());
    const std::vector<std::string> nombres = NombresDeExtraccion(hijos, P.Aviso);
    for (size_t i = 0; i < hijos.size(); ++i) {
      if (R.Cancelada) break;
      Uno(sub.Fd, Ruta + "/", *hijos[i], Nivel + 1, nombres[i]);
    }
    // After the content, whose creation changed it.
    PonFecha(sub.Fd, Nodo);
  }

  void Fichero(int DirFd, const std::string& Ruta, const std::string& Nombre, TArchivo& Nodo) {
    const std::string msg = T("No se puede crear el fichero") + ": " + Ruta;
    constexpr int kNuevo = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // Nearly always the name is free: the new file is made at once, and only a name in
    // use is looked at.
    int fd = openat(DirFd, Nombre.c_str(), kNuevo, 0666);
    struct stat st {};
    if (fd < 0 && errno == EEXIST &&
        fstatat(DirFd, Nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return Falla(msg + Motivo(EISDIR));
      if (!P.Sobreescribir) return Falla(msg + Motivo(EEXIST));
      switch (P.Sobreescribir(Ruta)) {
        case TPreguntasExtraccion::TRespuesta::Si:
          break;
        case TPreguntasExtraccion::TRespuesta::No:
          return;
        case TPreguntasExtraccion::TRespuesta::Cancelar:
          R.Cancelada = true;
          return;
      }
      // The old name goes; the file is always a new one, so a hard link planted under
      // that name keeps its bytes.
      if (unlinkat(DirFd, Nombre.c_str(), 0) != 0 && errno != ENOENT)
        return Falla(msg + Motivo(errno));
      fd = openat(DirFd, Nombre.c_str(), kNuevo, 0666);
    }
    if (fd < 0) return Falla(msg + Motivo(errno));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      const int e = errno;
      close(fd);
      unlinkat(DirFd, Nombre.c_str(), 0);
      return Falla(msg + Motivo(e));
    }
    try {
      TFileStream f(fd, Ruta, TFileStream::Nuevo);
      Nodo.Lee(f, Op);
      f.Flush();
      PonFecha(fd, Nodo);
    } catch (const EModelo& e) {
      // A file cut short would pass for the entry: it goes.
      unlinkat(DirFd, Nombre.c_str(), 0);
      Falla(Ruta + ": " + e.what());
    }
  }

  void Uno(int DirFd, const std::string& Ruta, TArchivo& Nodo, int Nivel,
           const std::string& Nombre = {}) {
    if (P.Avance) P.Avance(Nodo);
    const std::string nombre = Nombre.empty() ? NombreAnfitrion(Nodo) : Nombre;
    const std::string ruta = Ruta + nombre;
    switch (Nodo.Tipo()) {
      case TTipoArchivo::Dir:
        return Dir(DirFd, ruta, nombre, Nodo, Nivel);
      case TTipoArchivo::Fichero:
        return Fichero(DirFd, ruta, nombre, Nodo);
      case TTipoArchivo::Otro:
        return EnlaceSimbolico(DirFd, ruta, nombre, Nodo, Nivel);
    }
  }

  // A symbolic link is made as a link only where it stays inside the target folder
  // whatever the links it passes through are: a relative path of "..", then names, that
  // climbs no higher than the folder. Anything else (an absolute target, "a/../..") is
  // refused; the link is never followed.
  void EnlaceSimbolico(int DirFd, const std::string& Ruta, const std::string& Nombre,
                       TArchivo& Nodo, int Nivel) {
    const std::string destino = Nodo.Sistema().Enlace(Nodo);
    if (destino.empty()) return;  // a device, a pipe: nothing to make
    if (!DestinoDentro(destino, Nivel))
      return Falla(Formato(T("Enlace simbólico que sale de la carpeta de destino: %s -> %s"), Ruta,
                           destino));
    if (symlinkat(destino.c_str(), DirFd, Nombre.c_str()) != 0)
      Falla(T("No se puede crear el enlace simbólico") + ": " + Ruta + Motivo(errno));
  }
  static bool DestinoDentro(const std::string& D, int Nivel) {
    if (D.empty() || D[0] == '/' || D.find('\0') != std::string::npos) return false;
    int subidas = 0;
    bool nombres = false;
    for (size_t i = 0; i <= D.size();) {
      size_t j = D.find('/', i);
      if (j == std::string::npos) j = D.size();
      const std::string_view c(D.data() + i, j - i);
      i = j + 1;
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        if (nombres) return false;  // ".." after a name depends on what that name is
        ++subidas;
      } else {
        nombres = true;
      }
    }
    return subidas <= Nivel;
  }
};

}  // namespace

TResultadoExtraccion ExtraeArchivo(const std::string& Destino, TArchivo& Nodo, const TOpciones& Op,
                                   const TPreguntasExtraccion& P, const std::string& Nombre) {
  TDirFd d(open(Destino.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.Fd < 0)
    throw ESistema(Formato(T("No se puede abrir el directorio \"%s\""), Destino) + Motivo(errno));
  std::string r = Destino;
  if (!r.empty() && r.back() != '/') r += '/';
  TExtraccion x{Op, P, {}};
  x.Uno(d.Fd, r, Nodo, 0, Nombre);
  return x.R;
}

void ExtraeArchivo(const std::string& Destino, TArchivo& Nodo, const TOpciones& Op,
                   const std::function<void(TArchivo&)>& Avance) {
  TPreguntasExtraccion p;
  // Existing files are replaced unasked, and since no Error callback is set, the first failure
  // throws.
  p.Sobreescribir = [](const std::string&) { return TPreguntasExtraccion::TRespuesta::Si; };
  p.Avance = Avance;
  ExtraeArchivo(Destino, Nodo, Op, p);
}

namespace {
std::unique_ptr<TFileStream> AbreAnfitrion(const std::string& Ruta, int& Error) {
  struct stat st {};
  std::unique_ptr<TFileStream> f;
  if (stat(Ruta.c_str(), &st) != 0) {
    Error = errno;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    Error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  f = TFileStream::Abre(Ruta, TModoFichero::LecturaExcl);
  if (!f) Error = errno;
  return f;
}

// A host file as a file system reads it for an insertion: its errors are that file's
// own (ESistema), so that only the medium's raise EImagen or EDisco.
class TLecturaAnfitrion : public TStream {
 public:
  explicit TLecturaAnfitrion(TStream& F) : F_(F) {}
  size_t ReadAt(uint64_t Pos, std::span<uint8_t> B) override try {
    return F_.ReadAt(Pos, B);
  } catch (const EImagen& e) {
    throw ESistema(e.what());
  }
  void WriteAt(uint64_t, std::span<const uint8_t>) override {
    throw ESistema(T("Error de escritura"));
  }
  uint64_t Size() override try { return F_.Size(); } catch (const EImagen& e) {
    throw ESistema(e.what());
  }
  void SetSize(uint64_t) override { throw ESistema(T("Error de escritura")); }
  std::string FileName() const override { return F_.FileName(); }

 private:
  TStream& F_;
};

}  // namespace

bool FallaElMedio(const EModelo& E) { return !dynamic_cast<const ESistema*>(&E); }

int InsertaArchivos(TArchivo& Dir, const std::vector<std::string>& Ficheros,
                    const TPreguntasInsercion& P, const TOpciones& Op) {
  auto noAbre = [](const std::string& Ruta, int E) {
    return T("No se puede abrir el fichero") + ": " + Ruta + Motivo(E);
  };
  // Every host file first, so that a missing one writes nothing. Each is closed again:
  // a large insertion must not hold thousands of descriptors.
  if (P.ComprobarAntes)
    for (const std::string& ruta : Ficheros) {
      int e = 0;
      if (!AbreAnfitrion(ruta, e)) throw EImagen(noAbre(ruta, e));
    }
  int n = 0;
  // The names already in Dir, so that a large insertion into a large directory does
  // not compare every new name with every entry; the scan below runs only on a hit.
  // Names that are one once folded (FAT's a.txt is A.TXT) are one name: inserting one
  // replaces the other, with the same question, in the window as on the command line.
  const TSistema& sis = Dir.Sistema();
  auto clave = [&sis](const std::string& N) { return sis.Pliega(N); };
  std::unordered_multiset<std::string> nombres;
  for (auto& h : Dir.Hijos) nombres.insert(clave(h->Nombre));
  TDisco& disco = Dir.Sistema().Disco;
  for (const std::string& ruta : Ficheros) {
    if (P.Avance) P.Avance(ruta);
    const std::string msg = Formato(T("El archivo \"%s\" no se pudo añadir"), ruta);
    auto error = [&](const std::string& Por) { return !P.Error || P.Error(msg, Por); };
    int e = 0;
    std::unique_ptr<TFileStream> f = AbreAnfitrion(ruta, e);
    if (!f) {
      if (!error(noAbre(ruta, e))) break;
      continue;
    }
    bool escrito = false;
    try {
      const size_t barra = ruta.find_last_of('/');
      const std::string nom =
          Dir.Sistema().NombreDeWin(barra == std::string::npos ? ruta : ruta.substr(barra + 1));
      // The same-name check looks for the name the entry will have in Dir.
      const std::string k = clave(Dir.Sistema().NombreEnDirectorio(Dir, nom));
      bool salta = false;
      for (size_t i = 0; nombres.count(k) && i < Dir.Hijos.size();) {
        TArchivo& h = *Dir.Hijos[i];
        if (clave(h.Nombre) != k) {
          ++i;
          continue;
        }
        if (h.EsDir()) throw ESistema(T("Ya existe un directorio con ese nombre"));
        if (!P.Sobreescribir || !P.Sobreescribir(h)) {
          salta = true;
          break;
        }
        h.Borra();  // the next child moved into slot i
        nombres.erase(nombres.find(k));
      }
      if (salta) continue;
      TLecturaAnfitrion leido(*f);
      nombres.insert(clave(Dir.EscribeEn(leido, nom, Op).Nombre));
      escrito = true;
      VuelcaEscrituras(disco);
      ++n;
    } catch (const EModelo& e) {
      // A write the medium failed ends the whole insertion: what follows would go on
      // a volume whose last change is not known to be there.
      if (FallaElMedio(e)) throw EImagen(msg + ": " + e.what());
      bool sigue = error(e.what());
      // What the failed file did write (a replaced entry's deletion) reaches the file too.
      if (!escrito) try {
          VuelcaEscrituras(disco);
        } catch (const EModelo& e2) {
          sigue = error(e2.what()) && sigue;
        }
      if (!sigue) break;
    }
  }
  return n;
}

TArchivo* BuscaRuta(TArchivo& Raiz, const std::string& Ruta) {
  return Raiz.Sistema().BuscaRuta(Raiz, Ruta);
}

bool TienePatron(const std::string& C) { return C.find_first_of("*?[") != std::string::npos; }

std::vector<TArchivo*> Coinciden(TArchivo& Dir, const std::string& Patron, const TSistema& S) {
  auto pl = [&S](const std::string& N) { return S.Pliega(N); };
  const std::string p = pl(Patron);
  std::vector<TArchivo*> r;
  for (auto& h : Dir.Hijos)
    if (pl(h->Nombre) == p) return {h.get()};
  for (auto& h : Dir.Hijos)
    if (fnmatch(p.c_str(), pl(h->Nombre).c_str(), FNM_PERIOD) == 0) r.push_back(h.get());
  return r;
}
