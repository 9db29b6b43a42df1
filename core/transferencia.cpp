#include "core/transferencia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "core/flujo.h"

std::string ComponenteSeguro(std::string Nombre) {
  std::string r;
  for (char c : Nombre) {
    if (c == '\0') continue;
    r += c == '/' ? '_' : c;
  }
  if (r.empty() || r == "." || r == "..") r = "_" + r;
  return r;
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

void ExtraeEn(int DirFd, const std::string& Ruta, TArchivo& Nodo, int Nivel, const TOpciones& Op,
              const std::function<void(TArchivo&)>& Avance) {
  if (Avance) Avance(Nodo);
  const std::string nombre = ComponenteSeguro(Nodo.NombreWin());
  const std::string ruta = Ruta + nombre;
  switch (Nodo.Tipo()) {
    case TTipoArchivo::Dir: {
      if (Nivel > 256 || mkdirat(DirFd, nombre.c_str(), 0777) != 0)
        throw ESistema(Formato(T("No se puede crear el directorio \"%s\""), ruta));
      TDirFd sub(openat(DirFd, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.Fd < 0) throw ESistema(Formato(T("No se puede crear el directorio \"%s\""), ruta));
      for (auto& h : Nodo.Hijos) ExtraeEn(sub.Fd, ruta + "/", *h, Nivel + 1, Op, Avance);
      break;
    }
    case TTipoArchivo::Fichero: {
      // Never through a link planted in the target; an existing file is replaced.
      int fd = openat(DirFd, nombre.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) throw EImagen(T("No se puede crear el fichero") + ": " + ruta);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      struct stat st {};
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_OFD_SETLK, &fl) != 0 ||
          ftruncate(fd, 0) != 0) {
        close(fd);
        throw EImagen(T("No se puede crear el fichero") + ": " + ruta);
      }
      TFileStream f(fd, ruta, true);
      Nodo.Lee(f, Op);
      f.Flush();
      break;
    }
    case TTipoArchivo::Otro:
      break;
  }
}

}  // namespace

void ExtraeArchivo(const std::string& Destino, TArchivo& Nodo, const TOpciones& Op,
                   const std::function<void(TArchivo&)>& Avance) {
  TDirFd d(open(Destino.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.Fd < 0) throw ESistema(Formato(T("No se puede crear el directorio \"%s\""), Destino));
  std::string r = Destino;
  if (!r.empty() && r.back() != '/') r += '/';
  ExtraeEn(d.Fd, r, Nodo, 0, Op, Avance);
}

int InsertaArchivos(TArchivo& Dir, const std::vector<std::string>& Ficheros,
                    const TPreguntasInsercion& P, const TOpciones& Op) {
  int n = 0;
  // The names already in Dir, so that a large insertion into a large directory does
  // not compare every new name with every entry; the scan below runs only on a hit.
  std::unordered_multiset<std::string> nombres;
  for (auto& h : Dir.Hijos) nombres.insert(h->Nombre);
  for (const std::string& ruta : Ficheros) {
    struct stat st {};
    std::unique_ptr<TFileStream> f;
    if (stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      f = TFileStream::Abre(ruta, TModoFichero::LecturaExcl);
    if (!f) throw EImagen(T("No se puede abrir el fichero") + ": " + ruta);
    const size_t barra = ruta.find_last_of('/');
    const std::string nom =
        Dir.Sistema().NombreDeWin(barra == std::string::npos ? ruta : ruta.substr(barra + 1));
    // The same-name check looks for the name the entry will have in Dir.
    const std::string enDir = Dir.Sistema().NombreEnDirectorio(Dir, nom);
    const std::string msg = Formato(T("El archivo \"%s\" no se pudo añadir"), ruta);
    try {
      bool rendido = false;
      for (size_t i = 0; nombres.count(enDir) && i < Dir.Hijos.size();) {
        TArchivo& h = *Dir.Hijos[i];
        if (h.Nombre != enDir) {
          ++i;
          continue;
        }
        if (!P.Sobreescribir || !P.Sobreescribir(h)) {
          rendido = true;
          break;
        }
        h.Borra();  // the next child moved into slot i
        nombres.erase(nombres.find(enDir));
      }
      if (rendido) {
        if (P.Error) P.Error(msg, T("Ya existe el archivo"));
        continue;
      }
      f->Position = 0;
      nombres.insert(Dir.EscribeEn(*f, nom, Op).Nombre);
      ++n;
    } catch (const EModelo& e) {
      if (P.Error) P.Error(msg, e.what());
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

std::string MomentoATexto(double Momento, char Sep) {
  if (Momento == 0 || !std::isfinite(Momento) || std::fabs(Momento) > 3e6) return {};
  int64_t seg = std::llround(Momento * 86400.0);
  int64_t dias = seg / 86400, s = seg % 86400;
  if (s < 0) {
    s += 86400;
    --dias;
  }
  // Civil date from days since 1970-01-01.
  int64_t z = dias + kDias1899 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  char b[40];
  std::snprintf(b, sizeof b, "%04lld-%02u-%02u%c%02lld:%02lld:%02lld", (long long)y, m, d, Sep,
                (long long)(s / 3600), (long long)(s / 60 % 60), (long long)(s % 60));
  return b;
}
