#include "core/transferencia.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/flujo.h"
#include "core/registros.h"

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

void CompruebaNombresDistintos(const std::vector<TArchivo*>& Entradas) {
  std::unordered_set<std::string> vistos;
  for (TArchivo* a : Entradas)
    if (!vistos.insert(NombreAnfitrion(*a)).second)
      throw ESistema(Formato(T("Varias entradas se extraerían con el mismo nombre \"%s\""),
                             NombreAnfitrion(*a)));
}

void VuelcaEscrituras(TDisco& D) {
  if (auto* im = dynamic_cast<TIm_Virtual*>(D.Hard.get())) im->Flujo().Flush();
  D.Hard->Vuelca();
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

namespace {
// Why host file Ruta cannot be opened as an image.
std::string MotivoApertura(const std::string& Ruta) {
  struct stat st {};
  if (stat(Ruta.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  const int fd = open(Ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  const bool bloqueado = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return bloqueado ? T("bloqueado por otro programa") : T("formato no reconocido");
}
}  // namespace

namespace {
std::unique_ptr<TDisco> AbreParaLeer(const std::string& Ruta) {
  struct stat st {};
  if (stat(Ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return AbreImagen(Ruta);
  auto id = TFileStream::Abre(Ruta, TModoFichero::LecturaCompartida);
  if (!id) throw EImagen(T("No se puede abrir el fichero"));
  const CIm_Virtual* c = TIm_Virtual::Identifica(*id);
  if (!c) throw EImagen(T("No se puede abrir el fichero"));
  auto im = c->Create(std::move(id));
  im->QuitaEscritura();
  return AbreEsquema(std::move(im));
}
}  // namespace

std::unique_ptr<TDisco> AbreImagenExplicada(const std::string& Ruta, bool SoloLectura) {
  try {
    return SoloLectura ? AbreParaLeer(Ruta) : AbreImagen(Ruta);
  } catch (const EImagen& e) {
    const std::string& abrir = T("No se puede abrir el fichero");
    if (e.what() != abrir) throw;
    throw EImagen(abrir + ": " + Ruta + ": " + MotivoApertura(Ruta));
  }
}

int64_t CuentaEntradas(const TArchivo& A) {
  int64_t n = 0;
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
    for (auto& h : Nodo.Hijos) {
      if (R.Cancelada) break;
      Uno(sub.Fd, Ruta + "/", *h, Nivel + 1);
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

  void Uno(int DirFd, const std::string& Ruta, TArchivo& Nodo, int Nivel) {
    if (P.Avance) P.Avance(Nodo);
    const std::string nombre = NombreAnfitrion(Nodo);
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
                                   const TPreguntasExtraccion& P) {
  TDirFd d(open(Destino.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.Fd < 0)
    throw ESistema(Formato(T("No se puede abrir el directorio \"%s\""), Destino) + Motivo(errno));
  std::string r = Destino;
  if (!r.empty() && r.back() != '/') r += '/';
  TExtraccion x{Op, P, {}};
  x.Uno(d.Fd, r, Nodo, 0);
  return x.R;
}

void ExtraeArchivo(const std::string& Destino, TArchivo& Nodo, const TOpciones& Op,
                   const std::function<void(TArchivo&)>& Avance) {
  TPreguntasExtraccion p;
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
}  // namespace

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
  auto clave = [&P](const std::string& N) { return P.Pliega ? P.Pliega(N) : N; };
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
      f->Position = 0;
      nombres.insert(clave(Dir.EscribeEn(*f, nom, Op).Nombre));
      escrito = true;
      VuelcaEscrituras(disco);
      ++n;
    } catch (const EModelo& e) {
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
  TArchivo* a = &Raiz;
  size_t i = 0;
  while (i < Ruta.size()) {
    size_t j = Ruta.find('/', i);
    if (j == std::string::npos) j = Ruta.size();
    const std::string parte = Ruta.substr(i, j - i);
    i = j + 1;
    if (parte.empty()) continue;
    TArchivo* sig = nullptr;
    for (auto& h : a->Hijos)
      if (h->Nombre == parte) {
        sig = h.get();
        break;
      }
    if (!sig) return nullptr;
    a = sig;
  }
  return a;
}

bool TienePatron(const std::string& C) { return C.find_first_of("*?[") != std::string::npos; }

std::vector<TArchivo*> Coinciden(TArchivo& Dir, const std::string& Patron, TPliegue Pliega) {
  auto pl = [Pliega](const std::string& N) { return Pliega ? Pliega(N) : N; };
  const std::string p = pl(Patron);
  std::vector<TArchivo*> r;
  for (auto& h : Dir.Hijos)
    if (pl(h->Nombre) == p) return {h.get()};
  for (auto& h : Dir.Hijos)
    if (fnmatch(p.c_str(), pl(h->Nombre).c_str(), FNM_PERIOD) == 0) r.push_back(h.get());
  return r;
}

namespace {
// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DiasCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}
constexpr int64_t kDias1899 = -25569;  // 1899-12-30 from 1970-01-01
}  // namespace

double FechaAMomento(int Ano, int Mes, int Dia, int Hora, int Min, int Seg) {
  return double(DiasCivil(Ano, unsigned(Mes), unsigned(Dia)) - kDias1899) +
         (Hora * 3600 + Min * 60 + Seg) / 86400.0;
}

namespace {
// The calendar date and the second of the day of a day count; false for 0 (no date)
// and for counts outside the years any medium holds.
bool MomentoACivil(double Momento, int64_t& Y, unsigned& M, unsigned& D, int64_t& S) {
  if (Momento == 0 || !std::isfinite(Momento) || std::fabs(Momento) > 3e6) return false;
  int64_t seg = std::llround(Momento * 86400.0);
  int64_t dias = seg / 86400;
  S = seg % 86400;
  if (S < 0) {
    S += 86400;
    --dias;
  }
  // Civil date from days since 1970-01-01.
  int64_t z = dias + kDias1899 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  Y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  D = doy - (153 * mp + 2) / 5 + 1;
  M = mp < 10 ? mp + 3 : mp - 9;
  Y += M <= 2;
  return true;
}
}  // namespace

std::string MomentoATexto(double Momento, char Sep) {
  int64_t y, s;
  unsigned m, d;
  if (!MomentoACivil(Momento, y, m, d, s)) return {};
  char b[40];
  std::snprintf(b, sizeof b, "%04lld-%02u-%02u%c%02lld:%02lld:%02lld", (long long)y, m, d, Sep,
                (long long)(s / 3600), (long long)(s / 60 % 60), (long long)(s % 60));
  return b;
}

bool MomentoAHora(double Momento, timespec& T) {
  int64_t y, s;
  unsigned m, d;
  if (!MomentoACivil(Momento, y, m, d, s) || y < 1900 || y > 9999) return false;
  // The media keep local time (as DOS and the QL do), as unzip and 7z take it.
  struct tm t {};
  t.tm_year = int(y - 1900);
  t.tm_mon = int(m - 1);
  t.tm_mday = int(d);
  t.tm_hour = int(s / 3600);
  t.tm_min = int(s / 60 % 60);
  t.tm_sec = int(s % 60);
  t.tm_isdst = -1;
  const time_t r = mktime(&t);
  if (r == time_t(-1) && t.tm_year != 69) return false;
  T.tv_sec = r;
  T.tv_nsec = 0;
  return true;
}
