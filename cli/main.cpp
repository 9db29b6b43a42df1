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

#include "cli/dispositivos.h"
#include "cli/disquete.h"
#include "core/codigos.h"
#include "core/edicion.h"
#include "core/opciones.h"
#include "core/registros.h"
#include "core/transferencia.h"
#ifdef SECTORAMA_FUSE
#include "cli/montaje.h"
#endif
#include "cli/ordenes.h"
#include "editions/ediciones.h"

namespace {

// Goes to standard output for --help, followed by kUsoDisquete, and to standard error after a
// usage error, below the line that names the problem.
const char* kUso =
    "usage: sectorama [--edition img|img-ql|img-ql-en] [--headers]\n"
    "                 [--header-kind none|amsdos|plus3dos|ql] [--overwrite] COMMAND ...\n"
    "  info IMAGE                       the disc's property lines\n"
    "  ls [-R] [--json] IMAGE [SPEC]    list entries; SPEC = N or N:PATH\n"
    "  extract IMAGE SPEC... DESTDIR    extract entries (directories recursively); an\n"
    "                                   existing host file only with --overwrite\n"
    "  cat IMAGE N:PATH                 one file's content to standard output\n"
    "  insert IMAGE N[:DIR] HOSTFILE... insert host files (--overwrite replaces files)\n"
    "  rm [-r] IMAGE N:PATH...          delete entries (-r: non-empty directories too)\n"
    "  mkdir IMAGE N[:DIR] NAME         create a directory\n"
    "  rename IMAGE N:PATH NEWNAME      rename an entry\n"
    "  check IMAGE[:N] [--json]         consistency of each file system (exit 1: findings)\n"
    "  create FORMAT IMAGE [--size N] [--label L]\n"
    "                                   a blank image; create --list shows the formats\n"
    "  convert IN OUT [--to raw]        any readable image's sectors into a raw image\n"
    "  probe IMAGE [--json]             each layer's classes, their verdicts and why not\n"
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

// A mistake in the command line itself. Ejecuta catches it ahead of std::exception, its base, so
// that it ends with the usage text and exit 2; in the general handler it would end with exit 1.
struct EUso : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Standard output as a stream: file contents are written to it in order.
class TSalida : public TStream {
 public:
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  // The offset is ignored, so the writer has to deliver its blocks in order. write may take only
  // part of a block: of 10000 bytes it could accept 4096, and the next turn starts at byte 4096
  // with 5904 left. A signal (EINTR) only repeats the call; other errors throw. The bytes go
  // straight to descriptor 1, past the buffer of std::cout, so nothing may be pending there when a
  // file's content starts.
  void WriteAt(uint64_t, std::span<const uint8_t> B) override {
    size_t done = 0;
    while (done < B.size()) {
      ssize_t r = ::write(1, B.data() + done, B.size() - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        throw EImagen(T("Error de escritura") + ": " + std::strerror(errno));
      }
      done += size_t(r);
    }
    Escritos_ += B.size();
  }
  // The bytes written so far, since the output has no length of its own to ask for.
  uint64_t Size() override { return Escritos_; }
  void SetSize(uint64_t) override {}

 private:
  uint64_t Escritos_ = 0;
};

struct TSpec {
  int Particion = 0;  // from 1
  std::string Ruta;
  bool ConRuta = false;
};

// Splits at the first colon, so the path may hold more of them: "2:a/b:c" gives partition 2 and
// path "a/b:c". Without a colon the whole text is the number and Ruta stays empty. The limit of
// six digits keeps stoi within an int, and the digits-only test refuses signs and spaces. "0"
// passes both tests and is refused by the check on Particion.
TSpec LeeSpec(const std::string& S) {
  TSpec r;
  size_t dos = S.find(':');
  std::string num = S.substr(0, dos);
  if (num.empty() || num.size() > 6 || num.find_first_not_of("0123456789") != std::string::npos)
    throw EUso("bad SPEC '" + S + "': expected N or N:PATH");
  r.Particion = std::stoi(num);
  if (r.Particion < 1) throw EUso("bad SPEC '" + S + "': partitions count from 1");
  if (dos != std::string::npos) {
    r.Ruta = S.substr(dos + 1);
    r.ConRuta = true;
  }
  return r;
}

// N counts from 1 and the vector from 0, so partition 1 is Particiones[0]. The reference belongs
// to D and is valid only while the disc is open.
TSistema& Particion(TDisco& D, int N) {
  if (N < 1 || size_t(N) > D.Particiones.size())
    throw EModelo("no partition " + std::to_string(N) + " (the disc has " +
                  std::to_string(D.Particiones.size()) + ")");
  return *D.Particiones[size_t(N - 1)];
}

// Never returns a missing entry: a path that is not found throws EModelo, which ends in exit 1.
// Callers recognise a partition's root by its null Padre and must test for it where a root makes
// no sense.
TArchivo& Entrada(TDisco& D, const TSpec& S) {
  TSistema& s = Particion(D, S.Particion);
  TArchivo* a = BuscaRuta(s.Root(), S.Ruta);
  if (!a) throw EModelo("no such entry: " + std::to_string(S.Particion) + ":" + S.Ruta);
  return *a;
}

// Opens an image for a writing command: a read-only one is refused before anything.
std::unique_ptr<TDisco> AbreParaEscribir(const std::string& Img) {
  auto d = AbreImagenExplicada(Img);
  if (!d->Hard->RW) throw EModelo(T("Este sistema es de sólo lectura."));
  return d;
}

// ---------------------------------------------------------------- listing

std::string Json(const std::string& S) {
  std::string r = "\"";
  for (size_t i = 0; i < S.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    if (c == '"' || c == '\\') {
      r += '\\';
      r += char(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      r += b;
    } else if (c < 0x80) {
      r += char(c);
    } else {
      // Keep well-formed UTF-8; anything else becomes U+FFFD so the output stays JSON.
      size_t j = i;
      char32_t cp;
      if (cod::SigUtf8(S, j, cp))
        r.append(S, i, j - i);
      else
        r += "\\ufffd";
      // SigUtf8 moves j past the bytes it took, and the loop adds 1 to i, hence j - 1. A
      // three-byte character at i = 4 leaves j = 7, i becomes 6 and the next turn starts at 7. The
      // loop depends on j moving forward for invalid bytes too.
      i = j - 1;
    }
  }
  return r + "\"";
}

// Prints each entry as it is reached and stores none. Primero decides whether a JSON object opens
// the array or follows a comma, so Json must be set before the first Linea, and Fin must come once
// after the last to close the array.
struct TListado {
  bool Json = false;
  bool Recursivo = false;
  bool Primero = true;

  void Linea(int P, TArchivo& A) {
    const char* tipo = A.Tipo() == TTipoArchivo::Dir       ? "dir"
                       : A.Tipo() == TTipoArchivo::Fichero ? "file"
                                                           : "other";
    const std::string fecha = MomentoATexto(A.Momento, Json ? 'T' : ' ');
    if (Json) {
      std::string at;
      // The order matches the letters of "ARHS" one by one: an entry with atArc and atSys set
      // gives "AS".
      const TAtributo orden[] = {atArc, atRO, atOcu, atSys};
      for (int i = 0; i < 4; ++i)
        if (A.Atributos & orden[i]) at += "ARHS"[i];
      // The function is called as ::Json because the member Json hides it here. An entry without a
      // date gives null, unquoted.
      std::cout << (Primero ? "[\n" : ",\n") << "{\"partition\":" << P
                << ",\"path\":" << ::Json(A.Ruta()) << ",\"name\":" << ::Json(A.Nombre)
                << ",\"type\":\"" << tipo << "\",\"size\":" << A.Long
                << ",\"mtime\":" << (fecha.empty() ? "null" : "\"" + fecha + "\"")
                << ",\"attributes\":\"" << at << "\"}";
    } else {
      std::cout << tipo[0] << ' ' << A.Long << ' ' << (fecha.empty() ? "-" : fecha) << ' ' << P
                << ':' << A.Ruta() << '\n';
    }
    Primero = false;
  }

  // Each child is printed before its own subtree. The call with Nivel 256 still lists its entries
  // but goes no deeper, which bounds the recursion on a damaged or endless tree.
  void Hijos(int P, TArchivo& Dir, int Nivel) {
    for (auto& h : Dir.Hijos) {
      Linea(P, *h);
      if (Recursivo && Nivel < 256) Hijos(P, *h, Nivel + 1);
    }
  }

  void Fin() {
    // With no entry printed the opening bracket is missing as well, so the whole empty array is
    // written here.
    if (Json) std::cout << (Primero ? "[]\n" : "\n]\n");
  }
};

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

// Set while Ejecuta reads the global options, so --overwrite counts only before the command's
// name.
bool g_sobreescribe = false;
// The header options of this run (--headers, --header-kind).
TOpciones g_opciones;

int Info(TArgs& a) {
  auto img = a.Toma("IMAGE");
  // Surplus arguments are refused before the image is opened.
  a.Fin();
  auto d = AbreImagenExplicada(img);
  TLineas l;
  d->LeerProps(l);
  for (auto& s : l) std::cout << s << '\n';
  return 0;
}

int Ls(TArgs& a) {
  TListado L;
  std::vector<std::string> pos;
  // Options and positions may come in any order. A lone "-" counts as a position because of the
  // size test.
  while (a.Hay()) {
    std::string s = a.Toma("");
    if (s == "-R")
      L.Recursivo = true;
    else if (s == "--json")
      L.Json = true;
    else if (s.size() > 1 && s[0] == '-')
      throw EUso("unknown option '" + s + "'");
    else
      pos.push_back(s);
  }
  if (pos.empty() || pos.size() > 2) throw EUso("ls takes IMAGE [SPEC]");
  std::optional<TSpec> spec;
  if (pos.size() == 2) spec = LeeSpec(pos[1]);  // check usage before opening
  auto d = AbreImagenExplicada(pos[0]);
  if (!spec) {
    for (size_t p = 0; p < d->Particiones.size(); ++p)
      L.Hijos(int(p + 1), d->Particiones[p]->Root(), 0);
  } else {
    TArchivo& e = Entrada(*d, *spec);
    // A file prints its own line; a directory or a partition's root lists its children. The root
    // is recognised by its null Padre.
    if (e.Padre && !e.EsDir())
      L.Linea(spec->Particion, e);
    else
      L.Hijos(spec->Particion, e, 0);
  }
  L.Fin();
  return 0;
}

int Extract(TArgs& a) {
  auto img = a.Toma("IMAGE");
  auto r = a.Resto();
  if (r.size() < 2) throw EUso("extract takes IMAGE SPEC... DESTDIR");
  // The last argument is the destination, so at least one SPEC must remain before it.
  const std::string dest = r.back();
  r.pop_back();
  std::vector<TSpec> specs;
  for (auto& s : r) specs.push_back(LeeSpec(s));
  auto d = AbreImagenExplicada(img);
  // Every entry first: a missing one, or two that would land on one host name, stop
  // the command before anything is written.
  std::vector<TArchivo*> entradas;
  for (auto& s : specs) {
    TArchivo& e = Entrada(*d, s);
    if (!e.Padre) {
      // The whole partition: the root's children.
      for (auto& h : e.Hijos) entradas.push_back(h.get());
    } else {
      entradas.push_back(&e);
    }
  }
  CompruebaNombresDistintos(entradas);
  std::error_code ec;
  // A directory that already exists is no error here; ec is set only when the path cannot be made.
  std::filesystem::create_directories(dest, ec);
  if (ec)
    throw ESistema(Formato(T("No se puede crear el directorio \"%s\""), dest) + ": " +
                   ec.message());
  TPreguntasExtraccion p;
  if (g_sobreescribe)
    p.Sobreescribir = [](const std::string&) { return TPreguntasExtraccion::TRespuesta::Si; };
  p.Error = [](const std::string& m) {
    std::cerr << "sectorama: " << m << "\n";
    return true;
  };
  // Failures are added up instead of ending the loop, so the remaining entries still get their
  // turn and the exit code tells of any failure.
  int fallos = 0;
  for (TArchivo* e : entradas) fallos += ExtraeArchivo(dest, *e, g_opciones, p).Fallos;
  return fallos ? 1 : 0;
}

int Cat(TArgs& a) {
  auto img = a.Toma("IMAGE");
  auto s = LeeSpec(a.Toma("N:PATH"));
  a.Fin();
  auto d = AbreImagenExplicada(img);
  TArchivo& e = Entrada(*d, s);
  // Refuses directories and entries of type Otro, before anything reaches standard output.
  if (e.Tipo() != TTipoArchivo::Fichero) throw EModelo("not a file: " + s.Ruta);
  TSalida o;
  e.Lee(o, g_opciones);
  return 0;
}

int Insert(TArgs& a) {
  auto img = a.Toma("IMAGE");
  auto s = LeeSpec(a.Toma("N[:DIR]"));
  auto files = a.Resto();
  if (files.empty()) throw EUso("insert takes IMAGE N[:DIR] HOSTFILE...");
  auto d = AbreParaEscribir(img);
  TArchivo& dir = Entrada(*d, s);
  if (dir.Padre && !dir.EsDir()) throw EModelo("not a directory: " + s.Ruta);
  // Both callbacks count into this variable by reference, so it must outlive InsertaArchivos. A
  // file kept for lack of --overwrite counts as a failure too.
  int fallos = 0;
  TPreguntasInsercion p;
  p.Sobreescribir = [&](const TArchivo& A) {
    if (g_sobreescribe) return true;
    std::cerr << "sectorama: " << A.Ruta() << ": " << T("Ya existe el archivo")
              << " (--overwrite)\n";
    ++fallos;
    return false;
  };
  p.Error = [&](const std::string& m, const std::string& motivo) {
    std::cerr << "sectorama: " << m << " (" << motivo << ")\n";
    ++fallos;
    return true;
  };
  InsertaArchivos(dir, files, p, g_opciones);
  return fallos ? 1 : 0;
}

int Rm(TArgs& a) {
  // -r is recognised only right after the command's name.
  const bool recursivo = a.Hay() && a.v[a.i] == "-r";
  if (recursivo) ++a.i;
  auto img = a.Toma("IMAGE");
  auto r = a.Resto();
  if (r.empty()) throw EUso("rm takes [-r] IMAGE N:PATH...");
  std::vector<TSpec> specs;
  for (auto& s : r) {
    specs.push_back(LeeSpec(s));
    // "1", "1:" and "1:/" all name the partition's root; they are refused before the image is
    // opened.
    if (specs.back().Ruta.find_first_not_of('/') == std::string::npos)
      throw EUso("rm needs N:PATH of an entry, not a partition");
  }
  auto d = AbreParaEscribir(img);
  // Every entry first, so that a refusal deletes nothing.
  for (auto& s : specs) {
    TArchivo& e = Entrada(*d, s);
    // CuentaEntradas counts the directory itself, hence the - 1 in the message.
    if (e.EsDir() && !e.Hijos.empty() && !recursivo)
      throw EModelo("directory not empty: " + std::to_string(s.Particion) + ":" + s.Ruta + " (" +
                    std::to_string(CuentaEntradas(e) - 1) + " entries; use rm -r)");
  }
  for (auto& s : specs) {
    // Looked up again by path, not kept as a pointer from the first pass: deleting a directory can
    // take a later entry of the list with it. The flush after each deletion puts it in the image
    // before the next one starts.
    Entrada(*d, s).Borra();
    VuelcaEscrituras(*d);
  }
  return 0;
}

int Mkdir(TArgs& a) {
  auto img = a.Toma("IMAGE");
  auto s = LeeSpec(a.Toma("N[:DIR]"));
  auto nombre = a.Toma("NAME");
  a.Fin();
  auto d = AbreParaEscribir(img);
  TArchivo& dir = Entrada(*d, s);
  // Only the part after the last slash is used, "x/juegos" giving "juegos"; the parent comes from
  // N[:DIR] alone.
  const size_t barra = nombre.find_last_of('/');
  dir.CreaDir(
      dir.Sistema().NombreDeWin(barra == std::string::npos ? nombre : nombre.substr(barra + 1)));
  VuelcaEscrituras(*d);
  return 0;
}

int Rename(TArgs& a) {
  auto img = a.Toma("IMAGE");
  auto s = LeeSpec(a.Toma("N:PATH"));
  auto nuevo = a.Toma("NEWNAME");
  a.Fin();
  auto d = AbreParaEscribir(img);
  TArchivo& e = Entrada(*d, s);
  if (!e.Padre) throw EUso("rename needs N:PATH of an entry");
  // The new name is set in the model first, Actualiza then has the entry updated, and the flush
  // comes last so that it includes that change.
  e.SetNombreWin(nuevo);
  e.Actualiza();
  VuelcaEscrituras(*d);
  return 0;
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
    // The default edition is in place before the options are read, so that --edition can replace
    // it.
    UsaEdicion(EdicionImg());
    AvisosEnStderr();
    std::string cmd;
    // Options end at the first word without a leading dash, which is the command. OpcionDisquete
    // and OpcionSectores receive a callback that takes the option's value from this same cursor;
    // their branches are empty because the call has done the work.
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
      } else if (OpcionDisquete(
                     s, [](void* c) { return static_cast<TArgs*>(c)->Toma("option value"); }, &a)) {
      } else if (OpcionSectores(
                     s, [](void* c) { return static_cast<TArgs*>(c)->Toma("option value"); }, &a)) {
      } else if (s == "-h" || s == "--help") {
        std::cout << kUso << kUsoDisquete;
        return 0;
      } else if (!s.empty() && s[0] == '-') {
        throw EUso("unknown option '" + s + "'");
      } else {
        cmd = s;
        break;
      }
    }
    if (cmd.empty()) throw EUso("missing COMMAND");
    // Called once the options have been read, and before any command opens a disc.
    IniciaDisquete();
    InstalaPregunta();
    // The destructor covers every return below and exceptions as well. Unwinding comes before the
    // handlers, so the list of ignored sectors precedes the error message.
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
    if (cmd == "check") return OrdenCheck(a.Resto());
    if (cmd == "create") return OrdenCreate(a.Resto(), g_sobreescribe);
    if (cmd == "convert") return OrdenConvert(a.Resto(), g_sobreescribe);
    if (cmd == "probe") return OrdenProbe(a.Resto());
    // The command is known in builds without FUSE too: it then ends with exit 1 and the reason,
    // not as an unknown command with exit 2.
    if (cmd == "mount") {
#ifdef SECTORAMA_FUSE
      return Monta(a.Resto(), g_opciones);
#else
      throw EModelo("this build has no FUSE support (libfuse3 was not found)");
#endif
    }
    if (cmd == "floppy") return Floppy(a.Resto());
    if (cmd == "devices") return Devices(a.Resto());
    if (cmd == "read-disc") return ReadDisc(a.Resto(), g_sobreescribe);
    if (cmd == "write-disc") return WriteDisc(a.Resto());
    throw EUso("unknown command '" + cmd + "'");
  } catch (const EUso& e) {
    std::cerr << "sectorama: " << e.what() << "\n" << kUso;
    return 2;
  } catch (const EUsoOrden& e) {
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

// Gives other sources access to Json, which the unnamed namespace keeps local to this one.
std::string JsonTexto(const std::string& S) { return Json(S); }

int main(int argc, char** argv) {
  TArgs a;
  for (int i = 1; i < argc; ++i) a.v.push_back(argv[i]);
  // The flush comes after the command has finished, so that text still buffered in std::cout can
  // turn a success into a failure.
  return TerminaSalida(Ejecuta(a));
}
