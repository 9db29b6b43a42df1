// sectorama: the command-line front end on the core library, for scripting, batch work
// and headless testing. Exit 0 on success, 1 on an error (printed as "sectorama: "
// and the system's own message), 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/comandos.h"
#include "cli/comun.h"
#include "cli/definiciones.h"
#include "cli/dispositivos.h"
#include "core/edicion.h"
#include "editions/ediciones.h"
#include "hardware/instalacion.h"

namespace {

const char* kPie =
    "SPEC is N or N:PATH: partition N counted from 1, PATH the '/'-separated entry names "
    "as the file system shows them (on FAT without regard to case). Options go anywhere "
    "on the line; '--' ends them.\n"
    "Exit status: 0 on success, 1 on an error, 2 on a usage error.\n";

int Uso(const std::string& Mensaje) {
  std::cerr << "sectorama: " << Mensaje << "\n"
            << "Run 'sectorama --help' or 'sectorama COMMAND --help' for more.\n";
  return 2;
}

// CLI11's refusal in the words of this program.
int ErrorDeUso(const CLI::App& App, const CLI::ParseError& E) {
  const auto resto = App.remaining();
  // The command chosen last (floppy's actions are commands of it).
  const CLI::App* orden = &App;
  while (!orden->get_subcommands().empty()) orden = orden->get_subcommands().front();
  if (dynamic_cast<const CLI::RequiredError*>(&E) && orden->get_require_subcommand_min() > 0) {
    const std::string de = orden == &App ? "" : orden->get_name() + ": ";
    if (resto.empty()) return Uso(de + "missing COMMAND");
    const bool opcion = resto[0].size() > 1 && resto[0][0] == '-';
    return Uso(de + (opcion ? "unknown option '" : "unknown command '") + resto[0] + "'");
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&E) && !resto.empty()) {
    std::string r;
    for (auto* s : App.get_subcommands())
      for (auto& x : s->remaining()) r = r.empty() ? x : r;
    const std::string& x = resto[0];
    return Uso((x.size() > 1 && x[0] == '-' ? "unknown option '" : "unexpected argument '") + x +
               "'");
  }
  return Uso(E.what());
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

int Ejecuta(int argc, char** argv) {
  UsaEdicion(EdicionImg());
  InstalaDispositivos();
  AvisosEnStderr();
  CLI::App app{"Reads and writes the file systems of disk images and disks.", "sectorama"};
  app.set_version_flag("--version", "sectorama " SECTORAMA_VERSION);
  app.set_help_all_flag("--help-all", "every command's help (the man page is made of it)");
  app.footer(kPie);
  TAccion accion;
  DefineOrdenes(app, accion);
  // The shell completion, made from the same definitions (the build installs it).
  if (argc == 2 && std::string(argv[1]) == "--completion") {
    std::cout << CompletadoBash(app);
    return 0;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForHelp&) {
    const CLI::App* s = nullptr;
    for (const CLI::App* x : app.get_subcommands()) s = x;
    std::cout << (s ? s->help() : app.help());
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << "sectorama " SECTORAMA_VERSION "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    return ErrorDeUso(app, e);
  }
  try {
    InstalaPregunta();
    struct TAlFinal {
      ~TAlFinal() { ListaIgnorados(); }
    } alFinal;
    return accion ? accion() : Uso("missing COMMAND");
  } catch (const EUso& e) {
    return Uso(e.what());
  } catch (const EUsoDispositivo& e) {
    return Uso(e.what());
  } catch (const EUsoOrden& e) {
    return Uso(e.what());
  } catch (const std::bad_alloc&) {
    std::cerr << "sectorama: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "sectorama: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) { return TerminaSalida(Ejecuta(argc, argv)); }
