// sectorama: the command-line front end on the core library, for scripting, batch work
// and headless testing. Exit 0 on success, 1 on an error (printed as "sectorama: "
// and the system's own message), 2 on a usage error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/comandos.h"
#include "cli/comun.h"
#include "cli/listado.h"
#include "cli/dispositivos.h"
#include "core/edicion.h"
#include "core/opciones.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#ifdef SECTORAMA_FUSE
#include "cli/montaje.h"
#endif
#include "editions/ediciones.h"

namespace {

const char* kUso =
    "usage: sectorama [--edition img|img-ql|img-ql-en] [--headers]\n"
    "                 [--header-kind none|amsdos|plus3dos|ql] [--overwrite] COMMAND ...\n"
    "  info [--json] IMAGE              the disc's property lines (--json: one object)\n"
    "  ls [-R] [--json] IMAGE [SPEC...] list entries; SPEC = N or N:PATH, the last\n"
    "                                   component may be a shell pattern ('1:*.TXT')\n"
    "  extract IMAGE SPEC... DESTDIR    extract entries (directories recursively); an\n"
    "                                   existing host file only with --overwrite\n"
    "  cat IMAGE N:PATH...              files' contents to standard output\n"
    "  insert [-r] IMAGE N[:DIR] HOSTFILE...\n"
    "                                   insert host files (-r: folders with their\n"
    "                                   content; --overwrite replaces files)\n"
    "  rm [-r] IMAGE N:PATH...          delete entries (-r: non-empty directories too)\n"
    "  mkdir IMAGE N[:DIR] NAME         create a directory (where the file system can)\n"
    "  rename IMAGE N:PATH NEWNAME      rename an entry\n"
    "  devices [--json]                 the disks that can be opened (name, LBA, CHS, Total)\n"
    "  read-disc DEVICE FILE [--map MAP] copy a disk into a raw image file; MAP: the\n"
    "                                   unreadable sectors in ddrescue's map format\n"
    "  write-disc FILE DEVICE [--verify] write an image file onto a disk, then read it back\n"
    "  A DEVICE is a name that `devices` lists or its /dev path (/dev/sdb); /dev paths\n"
    "  also open disks in info, ls, extract, cat and the writing commands. A sector that\n"
    "  fails is asked about on a terminal; otherwise [--retries N] [--bad-sectors\n"
    "  cancel|ignore] answer (cancel by default); ignored sectors are listed at the end.\n"
    "  mount IMAGE[:N] MOUNTPOINT [--rw] [-f]\n"
    "                                   the image as a folder (FUSE); read-only without --rw\n";

// ---------------------------------------------------------------- commands

struct TArgs {
  std::vector<std::string> v;
  size_t i = 0;
  bool Hay() const { return i < v.size(); }
  std::string Toma(const char* que) {
    if (!Hay()) throw EUso(std::string("missing ") + que);
    return v[i++];
  }
  std::vector<std::string> Resto() {
    std::vector<std::string> r(v.begin() + long(i), v.end());
    i = v.size();
    return r;
  }
  void Fin() {
    if (Hay()) throw EUso("unexpected argument '" + v[i] + "'");
  }
};

bool& g_sobreescribe = Globales().Sobreescribe;
TOpciones& g_opciones = Globales().Op;

int Info(TArgs& a) {
  bool json = false;
  if (a.Hay() && a.v[a.i] == "--json") {
    json = true;
    ++a.i;
  }
  auto img = a.Toma("IMAGE");
  a.Fin();
  return ::Info(img, json);
}

int Ls(TArgs& a) {
  bool recursivo = false, json = false;
  std::vector<std::string> pos;
  while (a.Hay()) {
    std::string s = a.Toma("");
    if (s == "-R")
      recursivo = true;
    else if (s == "--json")
      json = true;
    else if (s.size() > 1 && s[0] == '-')
      throw EUso("unknown option '" + s + "'");
    else
      pos.push_back(s);
  }
  if (pos.empty()) throw EUso("ls takes IMAGE [SPEC...]");
  return ::Ls(pos[0], {pos.begin() + 1, pos.end()}, recursivo, json);
}

int Extract(TArgs& a) {
  auto img = a.Toma("IMAGE");
  auto r = a.Resto();
  if (r.size() < 2) throw EUso("extract takes IMAGE SPEC... DESTDIR");
  const std::string dest = r.back();
  r.pop_back();
  return ::Extract(img, r, dest);
}

int Cat(TArgs& a) {
  auto img = a.Toma("IMAGE");
  auto r = a.Resto();
  if (r.empty()) throw EUso("cat takes IMAGE N:PATH...");
  return ::Cat(img, r);
}

int Insert(TArgs& a) {
  const bool recursivo = a.Hay() && a.v[a.i] == "-r";
  if (recursivo) ++a.i;
  auto img = a.Toma("IMAGE");
  auto s = a.Toma("N[:DIR]");
  auto files = a.Resto();
  if (files.empty()) throw EUso("insert takes [-r] IMAGE N[:DIR] HOSTFILE...");
  return ::Insert(img, s, files, recursivo);
}

int Rm(TArgs& a) {
  const bool recursivo = a.Hay() && a.v[a.i] == "-r";
  if (recursivo) ++a.i;
  auto img = a.Toma("IMAGE");
  auto r = a.Resto();
  if (r.empty()) throw EUso("rm takes [-r] IMAGE N:PATH...");
  return ::Rm(img, r, recursivo);
}

int Mkdir(TArgs& a) {
  auto img = a.Toma("IMAGE");
  auto s = a.Toma("N[:DIR]");
  auto nombre = a.Toma("NAME");
  a.Fin();
  return ::Mkdir(img, s, nombre);
}

int Rename(TArgs& a) {
  auto img = a.Toma("IMAGE");
  auto s = a.Toma("N:PATH");
  auto nuevo = a.Toma("NEWNAME");
  a.Fin();
  return ::Rename(img, s, nuevo);
}

// Output that could not be written (a full disk, a closed pipe) is a failure too.
int TerminaSalida(int Codigo) {
  errno = 0;
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::cout.fail()) {
    const int e = errno;
    std::cerr << "sectorama: " << T("Error de escritura") << ": "
              << (e ? std::strerror(e) : "standard output") << "\n";
    return Codigo ? Codigo : 1;
  }
  return Codigo;
}

int Ejecuta(TArgs& a) {
  try {
    UsaEdicion(EdicionImg());
    std::string cmd;
    while (a.Hay()) {
      std::string s = a.Toma("");
      if (s == "--edition") {
        const TEdicion* e = EdicionPorNombre(a.Toma("edition name"));
        if (!e) throw EUso("unknown edition");
        UsaEdicion(*e);
      } else if (s == "--headers") {
        g_opciones.ExtraerCab = true;
      } else if (s == "--overwrite") {
        g_sobreescribe = true;
      } else if (s == "--header-kind") {
        std::string k = a.Toma("header kind");
        if (k == "none")
          g_opciones.TipoCab = TTipoCab::Ninguna;
        else if (k == "amsdos")
          g_opciones.TipoCab = TTipoCab::AmsDOS;
        else if (k == "plus3dos")
          g_opciones.TipoCab = TTipoCab::Plus3DOS;
        else if (k == "ql")
          g_opciones.TipoCab = TTipoCab::QL;
        else
          throw EUso("unknown header kind '" + k + "'");
      } else if (OpcionSectores(
                     s, [](void* c) { return static_cast<TArgs*>(c)->Toma("option value"); }, &a)) {
      } else if (s == "-h" || s == "--help") {
        std::cout << kUso;
        return 0;
      } else if (!s.empty() && s[0] == '-') {
        throw EUso("unknown option '" + s + "'");
      } else {
        cmd = s;
        break;
      }
    }
    if (cmd.empty()) throw EUso("missing COMMAND");
    InstalaPregunta();
    struct TAlFinal {
      ~TAlFinal() { ListaIgnorados(); }
    } alFinal;
    if (cmd == "info") return Info(a);
    if (cmd == "ls") return Ls(a);
    if (cmd == "extract") return Extract(a);
    if (cmd == "cat") return Cat(a);
    if (cmd == "insert") return Insert(a);
    if (cmd == "rm") return Rm(a);
    if (cmd == "mkdir") return Mkdir(a);
    if (cmd == "rename") return Rename(a);
    if (cmd == "mount") {
#ifdef SECTORAMA_FUSE
      return Monta(a.Resto(), g_opciones);
#else
      throw EModelo("this build has no FUSE support (libfuse3 was not found)");
#endif
    }
    if (cmd == "devices") return Devices(a.Resto());
    if (cmd == "read-disc") return ReadDisc(a.Resto(), g_sobreescribe);
    if (cmd == "write-disc") return WriteDisc(a.Resto());
    throw EUso("unknown command '" + cmd + "'");
  } catch (const EUso& e) {
    std::cerr << "sectorama: " << e.what() << "\n" << kUso;
    return 2;
  } catch (const EUsoDispositivo& e) {
    std::cerr << "sectorama: " << e.what() << "\n" << kUso;
    return 2;
  } catch (const std::bad_alloc&) {
    std::cerr << "sectorama: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "sectorama: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  TArgs a;
  for (int i = 1; i < argc; ++i) a.v.push_back(argv[i]);
  return TerminaSalida(Ejecuta(a));
}
