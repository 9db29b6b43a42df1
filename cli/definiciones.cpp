/*
 * Declares the whole command line with CLI11 and generates the bash completion from that same
 * declaration. Parsing stores the commands' values in one shared TValores, while the global
 * options act on the program's state as they are read. The callback of the chosen command does not
 * do the work: it leaves a closure in the caller's TAccion, which reads the shared values when it
 * is run. A new command therefore needs its options bound to a field of TValores and a closure
 * that hands those fields to the function doing the job.
 */
#include "cli/definiciones.h"

#include <memory>
#include <sstream>

#include "cli/comandos.h"
#include "cli/comun.h"
#include "cli/dispositivos.h"
#include "core/diario.h"
#include "core/edicion.h"
#include "editions/ediciones.h"
#ifdef SECTORAMA_FUSE
#include "cli/montaje.h"
#endif
// The floppy controller's commands, where that part is built.
#ifdef SECTORAMA_DISQUETE
#include "cli/disquete.h"
#endif

namespace {

// The values the commands' options are parsed into; they live as long as the program.
struct TValores {
  // Commands share these fields, since one run takes a single command. Nombre is the new directory
  // for mkdir, the new name for rename and the command asked about for help; Fichero is the output
  // of read-disc and convert but the input of write-disc. A default set here holds for every
  // command that uses the field.
  std::string Imagen, Spec, Nombre, Destino, Dispositivo, Fichero, Mapa, Formato, Tamano, Etiqueta,
      Hacia = "raw", Contenedor = "raw", Unidad, Cilindro, Cabeza;
  // SPECs, host files or panel steps, according to the command.
  std::vector<std::string> Lista;
  bool Recursivo = false, Json = false, Rw = false, Primer = false, Depura = false,
       Verifica = false, Formatos = false;
};

// CLI11 keeps references to these fields from definition until parsing, and the actions read them
// later still, so the object must never move or die before them; a function static ensures it.
TValores& V() {
  static TValores v;
  return v;
}

// Inside this namespace the name hides the Globales() that returns the shared options, which is
// why that one is written ::Globales() throughout.
void Globales(CLI::App& A) {
  A.add_option_function<std::string>(
       "--edition",
       [](const std::string& N) {
         // Runs during parsing, so the edition is in use before the command's action starts. The
         // name has already passed the IsMember check when this is called.
         if (const TEdicion* e = EdicionPorNombre(N)) UsaEdicion(*e);
       },
       "the edition whose formats and texts are used (default img)")
      ->check(CLI::IsMember({"img", "img-ql", "img-ql-en"}))
      ->type_name("EDITION");
  A.add_flag("--headers", ::Globales().Op.ExtraerCab, "keep native headers on extraction");
  // The last branch of the chain is reached by "none" alone, because the check below refuses words
  // outside the list. A kind added to one must be added to the other, or it would be refused or
  // silently mean no header.
  A.add_option_function<std::string>(
       "--header-kind",
       [](const std::string& K) {
         ::Globales().Op.TipoCab = K == "amsdos"     ? TTipoCab::AmsDOS
                                   : K == "plus3dos" ? TTipoCab::Plus3DOS
                                   : K == "ql"       ? TTipoCab::QL
                                                     : TTipoCab::Ninguna;
       },
       "the header written on insertion")
      ->check(CLI::IsMember({"none", "amsdos", "plus3dos", "ql"}))
      ->type_name("KIND");
  A.add_flag("--overwrite", ::Globales().Sobreescribe,
             "replace existing files (never a directory by a file)");
  A.add_flag_callback(
      "--require-journal", [] { TDiario::Exige(true); },
      "refuse to write an image when its rollback journal cannot be created");
  // A failed sector where nobody is asked (the device commands).
  A.add_option_function<std::string>(
       "--bad-sectors",
       [](const std::string& S) {
         // OpcionSectores takes a getter and an untyped pointer instead of the text. The copy is
         // needed because a pointer to the const S does not convert to void*.
         std::string v = S;
         OpcionSectores(
             "--bad-sectors", [](void* C) { return *static_cast<std::string*>(C); }, &v);
       },
       "a sector that cannot be read or written: cancel (default) or ignore")
      ->check(CLI::IsMember({"cancel", "ignore"}))
      ->type_name("ANSWER");
  A.add_option_function<int>(
       "--retries",
       [](int N) {
         // The number goes back to text because the getter hands over a std::string, as for
         // --bad-sectors; the range check has already been made on the integer.
         std::string v = std::to_string(N);
         OpcionSectores(
             "--retries", [](void* C) { return *static_cast<std::string*>(C); }, &v);
       },
       "tries again a failed sector N times first")
      ->check(CLI::Range(0, 9999))
      ->type_name("N");
}

// Adds a command whose callback only records what to do. Accion is captured by reference, so the
// caller's object must outlive the parsing; F is copied into the closures, so temporaries can be
// passed. A of floppy's actions is the floppy command itself, which nests them one level down.
CLI::App* Orden(CLI::App& A, const char* Nombre, const char* Que, TAccion& Accion,
                std::function<int()> F) {
  CLI::App* s = A.add_subcommand(Nombre, Que);
  s->fallthrough();  // the global options anywhere
  s->callback([&Accion, F] {
    Accion = [F] {
#ifdef SECTORAMA_DISQUETE
      IniciaDisquete();  // the controller, once the options are read
#endif
      return F();
    };
  });
  return s;
}

// CLI11 fills positionals in the order they are defined, so the place of this call among a
// command's add_option calls decides which word is the image.
void Imagen(CLI::App* S) {
  S->add_option("IMAGE", V().Imagen, "the image file (or a disk's /dev path)")->required();
}

void Lectura(CLI::App& A, TAccion& X) {
  auto* s = Orden(A, "info", "the disc's property lines (key=value)", X,
                  [] { return Info(V().Imagen, V().Json); });
  s->add_flag("--json", V().Json, "one JSON object: image, scheme, partitions");
  Imagen(s);

  s = Orden(A, "ls", "list entries", X,
            [] { return Ls(V().Imagen, V().Lista, V().Recursivo, V().Json); });
  s->add_flag("-R,--recursive", V().Recursivo, "the directories' content too");
  s->add_flag("--json", V().Json, "one JSON array of entries");
  Imagen(s);
  // Not required: with no SPEC the list reaches Ls empty.
  s->add_option("SPEC", V().Lista,
                "N or N:PATH (partition N from 1); the last component may be a shell "
                "pattern ('1:*.TXT'). None: every partition");

  // The last word is the destination. "extract a.img 1:A 1:B out" leaves "1:A", "1:B" and "out" in
  // Lista; the copy gives up "out" and keeps the two entries.
  s = Orden(A, "extract", "extract entries (directories recursively) into DESTDIR", X, [] {
    auto l = V().Lista;
    const std::string d = l.back();
    l.pop_back();
    return Extract(V().Imagen, l, d);
  });
  Imagen(s);
  // One option takes both kinds of word, as a list of open length would leave nothing for a second
  // positional. The minimum of 2 ensures one entry and a destination, so back() in the action
  // never meets an empty list.
  s->add_option("SPEC... DESTDIR", V().Lista, "entries to extract, then the host folder")
      ->required()
      ->expected(2, -1);

  s = Orden(A, "cat", "files' contents to standard output", X,
            [] { return Cat(V().Imagen, V().Lista); });
  Imagen(s);
  s->add_option("N:PATH", V().Lista, "the files (shell patterns allowed)")->required();
}

// In these commands the image comes first, then the place in it, then the open list or the new
// name; the list has to be last because it takes the remaining words.
void Escritura(CLI::App& A, TAccion& X) {
  auto* s = Orden(A, "insert", "insert host files into directory N[:DIR]", X,
                  [] { return Insert(V().Imagen, V().Spec, V().Lista, V().Recursivo); });
  s->add_flag("-r,--recursive", V().Recursivo, "host folders with their content (as mcopy -s)");
  Imagen(s);
  s->add_option("N[:DIR]", V().Spec, "the target directory")->required();
  s->add_option("HOSTFILE", V().Lista, "host files (and folders with -r)")->required();

  s = Orden(A, "rm", "delete entries", X, [] { return Rm(V().Imagen, V().Lista, V().Recursivo); });
  s->add_flag("-r,--recursive", V().Recursivo, "non-empty directories too");
  Imagen(s);
  s->add_option("N:PATH", V().Lista, "the entries")->required();

  s = Orden(A, "mkdir", "create a directory (where the file system can)", X,
            [] { return Mkdir(V().Imagen, V().Spec, V().Nombre); });
  Imagen(s);
  s->add_option("N[:DIR]", V().Spec, "the parent directory")->required();
  s->add_option("NAME", V().Nombre, "the new directory's name")->required();

  s = Orden(A, "rename", "rename an entry", X,
            [] { return Rename(V().Imagen, V().Spec, V().Nombre); });
  Imagen(s);
  s->add_option("N:PATH", V().Spec, "the entry")->required();
  s->add_option("NEWNAME", V().Nombre, "its new name")->required();
}

// The device functions take a list of words, so the parsed values are put back into one:
// positionals in the order expected there, then the flags that were given.
void Dispositivos(CLI::App& A, TAccion& X) {
  auto* s = Orden(A, "devices", "the disks that can be opened (name, LBA, CHS, Total)", X, [] {
    return Devices(V().Json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
  });
  s->add_flag("--json", V().Json, "one JSON array of disks");

  s = Orden(A, "read-disc", "copy a disk into a raw image file", X, [] {
    std::vector<std::string> a{V().Dispositivo, V().Fichero};
    // The option and its value go as two separate words, and neither when no map was asked for.
    if (!V().Mapa.empty()) a.insert(a.end(), {"--map", V().Mapa});
    return ReadDisc(a, ::Globales().Sobreescribe);
  });
  s->add_option("--map", V().Mapa, "the unreadable sectors, in ddrescue's map format")
      ->type_name("FILE");
  s->add_option("DEVICE", V().Dispositivo, "a name `devices` lists, or its /dev path")->required();
  s->add_option("FILE", V().Fichero, "the image file to write")->required();

  s = Orden(A, "write-disc", "write an image file onto a disk", X, [] {
    // Source first, target second, the reverse of read-disc in terms of fields. The order here and
    // that of the add_option calls below are independent, so changing one does not change the
    // other.
    std::vector<std::string> a{V().Fichero, V().Dispositivo};
    if (V().Verifica) a.push_back("--verify");
    return WriteDisc(a);
  });
  s->add_flag("--verify", V().Verifica, "read the disk back and compare");
  s->add_option("FILE", V().Fichero, "the image file")->required();
  s->add_option("DEVICE", V().Dispositivo, "a name `devices` lists, or its /dev path")->required();
}

// The command is defined in builds without FUSE too, so that help and completion stay the same and
// running it explains what is lacking.
void Montaje(CLI::App& A, TAccion& X) {
  auto* s = Orden(A, "mount", "the image as a folder (FUSE; fusermount3 -u to unmount)", X, [] {
#ifdef SECTORAMA_FUSE
    // The image argument goes on whole, with its ":N" if it has one.
    std::vector<std::string> a{V().Imagen, V().Destino};
    if (V().Rw) a.push_back("--rw");
    if (V().Primer) a.push_back("-f");
    if (V().Depura) a.push_back("-d");
    return Monta(a, ::Globales().Op);
#else
    throw EModelo("this build has no FUSE support (libfuse3 was not found)");
    // Never reached, but it gives the lambda its int return type; with the throw alone it would be
    // void and would not convert to std::function<int()>.
    return 1;
#endif
  });
  s->add_flag("--rw", V().Rw, "writable (read-only without it)");
  s->add_flag("-f,--foreground", V().Primer, "stay in the foreground (Ctrl+C unmounts)");
  s->add_flag("-d,--debug", V().Depura, "FUSE's trace");
  s->add_option("IMAGE[:N]", V().Imagen, "the image; :N shows partition N's root")->required();
  s->add_option("MOUNTPOINT", V().Destino, "an empty folder")->required();
}

// The commands on whole images: check, create, convert, probe.
void Imagenes(CLI::App& A, TAccion& X) {
  // The argument goes on unsplit; OrdenCheck separates the ":N" itself.
  auto* s = Orden(A, "check", "the consistency of each file system, read-only (exit 1: findings)",
                  X, [] { return OrdenCheck(V().Imagen, V().Json); });
  s->add_flag("--json", V().Json, "one JSON array of findings");
  s->add_option("IMAGE[:N]", V().Imagen, "the image; :N checks partition N alone")->required();

  s = Orden(A, "create", "a blank image in a new host file", X, [] {
    if (V().Formatos) {
      // Formato is filled before Imagen, so testing it also catches an image given alone. An
      // explicit "--container raw" equals the default and passes.
      if (!V().Formato.empty() || !V().Tamano.empty() || !V().Etiqueta.empty() ||
          V().Contenedor != "raw")
        throw EUsoOrden("create --list takes no other argument");
      return ListaFormatos();
    }
    // FORMAT and IMAGE cannot be marked as required, since --list goes without them, so the test
    // is made here. Imagen is filled second: if it is present, Formato is too.
    if (V().Imagen.empty()) throw EUsoOrden("create takes FORMAT IMAGE [--size N] [--label L]");
    return OrdenCreate(V().Formato, V().Imagen, V().Tamano, V().Etiqueta, V().Contenedor,
                       ::Globales().Sobreescribe);
  });
  s->add_flag("--list", V().Formatos, "the formats, each with the sizes it takes");
  // Kept as text: the unit and the fraction are interpreted by OrdenCreate, which knows the limits
  // of the format.
  s->add_option("--size", V().Tamano,
                "the image's size: N bytes, or with K, M, G or T (KB, KiB... alike: powers of "
                "1024) and a fraction too (1.5M); the floppy formats have their own")
      ->type_name("SIZE");
  s->add_option("--label", V().Etiqueta,
                "the volume label (FAT: up to 11 ASCII characters; D64: NAME,ID)")
      ->type_name("LABEL");
  // capture_default_str copies the field's present value into the help, so the default has to be
  // set in TValores before this runs.
  s->add_option("--container", V().Contenedor,
                "the host file: raw (the sectors alone), vhd (dynamic) or vhd-fixed (a --size "
                "is rounded up to a whole VHD geometry)")
      ->capture_default_str()
      ->type_name("CONTAINER");
  s->add_option("FORMAT", V().Formato, "a format `create --list` shows");
  s->add_option("IMAGE", V().Imagen, "the new image file");

  s = Orden(A, "convert", "any readable image's sectors into a raw image", X, [] {
    return OrdenConvert(V().Imagen, V().Fichero, V().Hacia, ::Globales().Sobreescribe);
  });
  s->add_option("--to", V().Hacia, "the new image's format (raw: the sectors alone)")
      ->capture_default_str()
      ->type_name("FORMAT");
  s->add_option("IN", V().Imagen, "the image to read")->required();
  s->add_option("OUT", V().Fichero, "the raw image file to write")->required();

  s = Orden(A, "probe", "each layer's classes, their verdicts and why not", X,
            [] { return OrdenProbe(V().Imagen, V().Json); });
  s->add_flag("--json", V().Json, "one JSON array of verdicts");
  Imagen(s);
}

// Without the floppy part this defines nothing, and the two casts only keep the unused parameters
// from raising warnings.
void Disquete(CLI::App& A, TAccion& X) {
#ifdef SECTORAMA_DISQUETE
  const std::pair<const char*, const char*> opciones[] = {
      {"--virtual-floppy", "drives of the virtual controller: A=PATH[,B=PATH] (Extended DSK)"},
      {"--floppy-format", "the floppy format: CxHxSxL[,RATE][,FM|MFM][,gap3=N]"}};
  // Both options are added to the program and not to "floppy", so other commands accept them as
  // well.
  for (auto [o, que] : opciones)
    A.add_option_function<std::string>(
         o,
         [o = std::string(o)](const std::string& S) {
           // The closure holds its own copy of the option's name, because it runs during parsing,
           // after this loop has ended.
           std::string v = S;
           OpcionDisquete(
               o, [](void* C) { return *static_cast<std::string*>(C); }, &v);
         },
         que)
        ->type_name("VALUE");
  // "floppy" has no action of its own: exactly one subcommand is demanded, and that one sets
  // Accion. Its fallthrough continues the one Orden gives each action, so a global option written
  // after "floppy detect" climbs both levels.
  auto* f = A.add_subcommand("floppy", "the floppy controller: detect, format, read-id, panel");
  f->fallthrough();
  f->require_subcommand(1);
  f->footer(kUsoDisquete);
  // Each action with the drive first, then its own arguments.
  auto accion = [&](const char* Nombre, const char* Que) {
    // A std::string of its own for the stored closure, which runs when this function has returned.
    const std::string n = Nombre;
    auto* s = Orden(*f, Nombre, Que, X, [n] {
      // Rebuilds the words in a fixed order: "read-id A 40 1" gives read-id, A, 40, 1. Cylinder
      // and head are skipped while empty, so "detect A" gives two words and "panel A" is followed
      // directly by its steps.
      std::vector<std::string> args{n, V().Unidad};
      for (const std::string* x : {&V().Cilindro, &V().Cabeza})
        if (!x->empty()) args.push_back(*x);
      args.insert(args.end(), V().Lista.begin(), V().Lista.end());
      return Floppy(args);
    });
    s->add_option("DRIVE", V().Unidad, "A or B")->required();
    return s;
  };
  accion("detect", "the geometry of the disk in the drive");
  accion("format", "format every track with the floppy format (--floppy-format)");
  auto* s = accion("read-id", "the sector IDs of a track with their times");
  s->add_option("CYLINDER", V().Cilindro, "0 to 82")->required();
  s->add_option("HEAD", V().Cabeza, "0 or 1")->required();
  s = accion("panel", "the controller panel, one STEP after another");
  s->add_option("STEP", V().Lista, "a setting KEY=VALUE or a command (floppy --help lists them)")
      ->required();
#else
  (void)A;
  (void)X;
#endif
}

// --help-all (the man page) down to the commands of a command: floppy's actions show
// their arguments too, not their names alone.
class TAyudaEntera : public CLI::Formatter {
 public:
  // Within a full listing CLI11 formats each command in Sub mode, which would show nested commands
  // by name only; passing All instead expands them as well. Other modes go through unchanged, so
  // the ordinary --help stays short.
  std::string make_subcommands(const CLI::App* A, CLI::AppFormatMode M) const override {
    return Formatter::make_subcommands(A,
                                       M == CLI::AppFormatMode::Sub ? CLI::AppFormatMode::All : M);
  }
};

}  // namespace

// App and Accion are kept by reference in the callbacks, so both must outlive the parsing, and App
// also the run of the help action. The order of the calls below is the order of the commands in
// the help.
void DefineOrdenes(CLI::App& App, TAccion& Accion) {
  App.formatter(std::make_shared<TAyudaEntera>());  // before the commands: they share it
  App.require_subcommand(1);
  Globales(App);
  Lectura(App, Accion);
  Escritura(App, Accion);
  Dispositivos(App, Accion);
  Montaje(App, Accion);
  Imagenes(App, Accion);
  Disquete(App, Accion);
  // Defined without Orden, so asking for help does not start the floppy controller.
  auto* h = App.add_subcommand("help", "a command's help");
  h->add_option("COMMAND", V().Nombre, "the command");
  h->callback([&App, &Accion] {
    Accion = [&App] {
      if (V().Nombre.empty()) {
        std::cout << App.help();
        return 0;
      }
      CLI::App* s = nullptr;
      try {
        // get_subcommand throws for an unknown name; it becomes a usage error here, as the
        // exception would otherwise leave the action as a CLI11 one, after parsing.
        s = App.get_subcommand(V().Nombre);
      } catch (const CLI::OptionNotFound&) {
        throw EUso("unknown command '" + V().Nombre + "'");
      }
      std::cout << s->help();
      return 0;
    };
  });
}

// Walks the defined commands, so a new command or option appears in the completion without a
// change here. App must already have been through DefineOrdenes: the substr(1) calls need at least
// one option and one command, and the case pattern at least one option with a value.
std::string CompletadoBash(const CLI::App& App) {
  // Each name gets a blank before it, as in " -r --recursive"; the duplicate test and the
  // substr(1) further down count on that. Positionals have neither short nor long names and add
  // nothing.
  auto opciones = [](const CLI::App& A) {
    std::string r;
    for (const CLI::Option* o : A.get_options()) {
      for (auto& n : o->get_snames()) r += " -" + n;
      for (auto& n : o->get_lnames()) r += " --" + n;
    }
    return r;
  };
  // The global options that take a value: the word after them is not the command.
  std::string conValor;
  // Flags expect no value and are left out. The names are joined with "|" because the result is
  // used as a bash case pattern, such as "--edition|--header-kind".
  for (const CLI::Option* o : App.get_options())
    if (o->get_expected_min() > 0)
      for (auto& n : o->get_lnames()) conValor += (conValor.empty() ? "--" : "|--") + n;
  std::string ordenes, casos;
  // The empty filter gives all the defined commands; the call without an argument would give just
  // those parsed.
  for (const CLI::App* s : App.get_subcommands({})) {
    ordenes += " " + s->get_name();
    // A command of commands (floppy): their names, and their options with its own.
    std::string acciones, opts = opciones(*s);
    for (const CLI::App* a : s->get_subcommands({})) {
      acciones += (acciones.empty() ? "" : " ") + a->get_name();
      std::istringstream mas(opciones(*a));
      // Names repeated between a command and its actions, such as --help, are added once. The
      // blanks around both sides make the comparison one of whole words, so that "--head" is not
      // taken as present because of "--headers".
      for (std::string o; mas >> o;)
        if ((opts + " ").find(" " + o + " ") == std::string::npos) opts += " " + o;
    }
    // One case branch per command. $globales is left for bash to expand, which keeps the global
    // options in a single place of the script.
    casos += "    " + s->get_name() + ") opts=\"$globales" + opts + "\" acciones=\"" + acciones +
             "\" ;;\n";
  }
  // The script's first loop finds the command, stepping over the values of global options: in
  // "--edition img ls -" it skips "img", takes "ls" and then offers the options of ls. The second
  // loop goes on from there looking for an action. After that, a word starting with "-" completes
  // to options, a missing command to the commands, a missing action to the actions, and the rest
  // to host files.
  return "# bash completion for sectorama (generated by sectorama --completion)\n"
         "_sectorama() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} cmd= globales=\"" +
         opciones(App).substr(1) +
         "\" opts acciones= accion= i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in " +
         conValor +
         ") ((i++)) ;; -*) ;; *) cmd=${COMP_WORDS[i]}; break ;; esac\n"
         "  done\n"
         "  for ((i++; i < COMP_CWORD; i++)); do\n"
         "    [[ ${COMP_WORDS[i]} == -* ]] || accion=${COMP_WORDS[i]}\n"
         "  done\n"
         "  case $cmd in\n" +
         casos +
         "    *) opts=\"$globales\" ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
         "  elif [[ -z $cmd ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         ordenes.substr(1) +
         "\" -- \"$cur\"))\n"
         "  elif [[ -n $acciones && -z $accion ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$acciones\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _sectorama sectorama\n";
}
