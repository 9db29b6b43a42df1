// insert (-r: host folders as trees), rm, mkdir, rename.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/comandos.h"
#include "cli/comun.h"

namespace {

// A host folder as read before anything is written: its files and its folders.
struct TCarpetaAnf {
  // The last part of the host path; TInsercion::Carpeta derives the folder's name in the image
  // from it.
  std::string Nombre;
  std::vector<std::string> Ficheros;  // host paths
  std::vector<TCarpetaAnf> Carpetas;
};

// The folder given by the user is level 0, so level 64 is still read and level 65 refused. Each
// level keeps its directory open while it descends, so this also bounds the open descriptors.
constexpr int kProfundidad = 64;

// Reads the folder at Ruta. Links and special files are not followed: each is an
// error, as is a file that cannot be opened; either ends the command here.
TCarpetaAnf LeeCarpeta(const std::string& Ruta, int Nivel) {
  if (Nivel > kProfundidad) throw EModelo(Ruta + ": folders nested too deep");
  TCarpetaAnf c;
  // Starting at size - 2 steps over a trailing slash: "/home/fotos/" is cut at the slash before
  // "fotos", leaving "fotos/", and the loop below trims the end.
  const size_t barra = Ruta.find_last_of('/', Ruta.size() - 2);
  c.Nombre = barra == std::string::npos ? Ruta : Ruta.substr(barra + 1);
  while (c.Nombre.size() > 1 && c.Nombre.back() == '/') c.Nombre.pop_back();
  // O_NOFOLLOW makes the open fail if the last part of the path is a link, even one put there
  // after the caller checked its type.
  const int fd = open(Ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    // errno is saved first because close may change it. A successful fdopendir takes over the
    // descriptor and closedir releases it; only when it failed must the descriptor be closed here.
    const int e = errno;
    if (fd >= 0) close(fd);
    throw EImagen(T("No se puede abrir el fichero") + ": " + Ruta + ": " + std::strerror(e));
  }
  std::vector<std::string> nombres;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") nombres.push_back(n);
  }
  // readdir promises no order; sorting makes the same folder go in the same way each time.
  std::sort(nombres.begin(), nombres.end());
  const std::string base = Ruta.back() == '/' ? Ruta : Ruta + "/";
  for (auto& n : nombres) {
    struct stat st {};
    // An entry that cannot be examined, for instance one deleted since readdir returned it, is
    // left out.
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      c.Carpetas.push_back(LeeCarpeta(base + n, Nivel + 1));
    } else if (S_ISREG(st.st_mode)) {
      // Opened only to prove that it can be, then closed; the contents are read later through the
      // path.
      const int f = openat(dirfd(d), n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (f < 0) {
        const int e = errno;
        closedir(d);
        throw EImagen(T("No se puede abrir el fichero") + ": " + base + n + ": " +
                      std::strerror(e));
      }
      close(f);
      c.Ficheros.push_back(base + n);
    } else {
      closedir(d);
      throw EModelo(base + n + ": not a regular file or folder (links are not followed)");
    }
  }
  closedir(d);
  return c;
}

struct TInsercion {
  TPreguntasInsercion P;
  int Fallos = 0;

  explicit TInsercion(TSistema& S) {
    P.Sobreescribir = [this](const TArchivo& A) {
      if (Globales().Sobreescribe) return true;
      std::cerr << "sectorama: " << A.Ruta() << ": " << T("Ya existe el archivo")
                << " (--overwrite)\n";
      ++Fallos;
      return false;
    };
    P.Error = [this](const std::string& M, const std::string& Motivo) {
      std::cerr << "sectorama: " << M << " (" << Motivo << ")\n";
      ++Fallos;
      return true;
    };
  }

  // Folder C into directory Dir: a directory of that name is merged into, a file of
  // that name is this folder's error.
  void Carpeta(TArchivo& Dir, const TCarpetaAnf& C) {
    TSistema& s = Dir.Sistema();
    const std::string nom = s.NombreDeWin(C.Nombre);
    auto pl = [&s](const std::string& N) { return s.Pliega(N); };
    TArchivo* sub = nullptr;
    for (auto& h : Dir.Hijos)
      if (pl(h->Nombre) == pl(nom)) sub = h.get();
    if (sub && !sub->EsDir()) {
      std::cerr << "sectorama: " << sub->Ruta() << ": " << T("Ya existe el archivo") << "\n";
      ++Fallos;
      return;
    }
    if (!sub) {
      try {
        sub = &s.CreaDirectorio(Dir, nom);
        VuelcaEscrituras(s.Disco);
      } catch (const EModelo& e) {
        const std::string ruta = Dir.Ruta() + (Dir.Padre ? "/" : "") + nom;
        if (FallaElMedio(e)) throw EImagen(ruta + ": " + e.what());
        std::cerr << "sectorama: " << ruta << ": " << e.what() << "\n";
        ++Fallos;
        return;
      }
    }
    InsertaArchivos(*sub, C.Ficheros, P, Globales().Op);
    for (auto& c : C.Carpetas) Carpeta(*sub, c);
  }
};

}  // namespace

int Insert(const std::string& Img, const std::string& Spec,
           const std::vector<std::string>& Ficheros, bool Recursivo) {
  const TSpec s = LeeSpec(Spec);
  // With -r the host folders are read first, so that nothing is written when one of
  // their files cannot be opened.
  std::vector<std::string> ficheros;
  std::vector<TCarpetaAnf> carpetas;
  for (auto& f : Ficheros) {
    struct stat st {};
    if (Recursivo && lstat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      carpetas.push_back(LeeCarpeta(f, 0));
    else
      ficheros.push_back(f);
  }
  auto d = AbreParaEscribir(Img);
  TAccionEscritura accion(*d);
  TArchivo& dir = Entrada(*d, s);
  if (dir.Padre && !dir.EsDir()) throw EModelo("not a directory: " + s.Texto);
  if (!carpetas.empty() && !dir.Sistema().Puede(TOperacion::CrearDir))
    throw ESistema(T("No implementado"));
  TInsercion x(dir.Sistema());
  InsertaArchivos(dir, ficheros, x.P, Globales().Op);
  for (auto& c : carpetas) x.Carpeta(dir, c);
  accion.Termina();
  return x.Fallos ? 1 : 0;
}

int Rm(const std::string& Img, const std::vector<std::string>& S, bool Recursivo) {
  std::vector<TSpec> specs;
  for (auto& s : S) {
    specs.push_back(LeeSpec(s));
    if (specs.back().Ruta.find_first_not_of('/') == std::string::npos)
      throw EUso("rm needs N:PATH of an entry, not a partition");
  }
  auto d = AbreParaEscribir(Img);
  // Every entry first, so that a refusal deletes nothing.
  for (auto& s : specs) {
    TArchivo& e = Entrada(*d, s);
    if (e.EsDir() && !e.Hijos.empty() && !Recursivo)
      throw EModelo("directory not empty: " + s.Texto + " (" +
                    std::to_string(CuentaEntradas(e) - 1) + " entries; use rm -r)");
  }
  TAccionEscritura accion(*d);
  for (auto& s : specs) {
    Entrada(*d, s).Borra();
    VuelcaEscrituras(*d);
  }
  accion.Termina();
  return 0;
}

int Mkdir(const std::string& Img, const std::string& Spec, const std::string& Nombre) {
  const TSpec s = LeeSpec(Spec);
  auto d = AbreParaEscribir(Img);
  TArchivo& dir = Entrada(*d, s);
  TSistema& fs = dir.Sistema();
  if (!fs.Puede(TOperacion::CrearDir)) throw ESistema(T("No implementado"));
  // One directory of that name: a path would be made in another place than asked.
  if (Nombre.empty() || Nombre.find('/') != std::string::npos)
    throw EUso("mkdir takes the new directory's NAME, without '/': '" + Nombre + "'");
  TAccionEscritura accion(*d);
  fs.CreaDirectorio(dir, fs.NombreDeWin(Nombre));
  accion.Termina();
  return 0;
}

int Rename(const std::string& Img, const std::string& Spec, const std::string& Nuevo) {
  const TSpec s = LeeSpec(Spec);
  auto d = AbreParaEscribir(Img);
  TArchivo& e = Entrada(*d, s);
  if (!e.Padre) throw EUso("rename needs N:PATH of an entry");
  TAccionEscritura accion(*d);
  e.SetNombreWin(Nuevo);
  e.Actualiza();
  accion.Termina();
  return 0;
}
