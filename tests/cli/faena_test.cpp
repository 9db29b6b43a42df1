// Everyday FAT work from the command line, checked with mtools and fsck.fat: mkdir in
// the general edition, insert -r of host folders, shell patterns in SPECs, and names
// that differ only in case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/sistema_no.h"
#include "filesystems/dragon/dragon.h"
#include "filesystems/qubide/qubide.h"
#include "filesystems/zip/zip.h"
#include "tests/filesystems/fat/fat_apoyo.h"

namespace {

using apoyo::Ejecuta;
using apoyo::TCarpeta;
using fatprueba::Fsck;
using fatprueba::M;
using fatprueba::Q;

// Turns a text into the byte vector that EscribeFichero takes and LeeFichero's result is compared
// with; no terminating zero is added.
std::vector<uint8_t> B(const std::string& S) { return {S.begin(), S.end()}; }

// LEEME.TXT, NOTAS.txt, FOTO.JPG, DOCS/{UNO.TXT, DOS.TXT, TRES.DOC}.
std::string Volumen(const TCarpeta& C) {
  // The image path is also the return value, and the image lives in the caller's temporary folder,
  // so C must outlive its use.
  const std::string img = C / "f.img";
  fatprueba::Formatea(img, 12, 1440);
  const std::string i = " -i " + Q(img) + " ";
  // DOCS has to exist before the loop copies files into it. The checks here are EXPECT, since
  // ASSERT returns without a value and does not compile in a function that returns a string.
  EXPECT_EQ(M("mmd" + i + "::/DOCS").Codigo, 0);
  for (const char* n :
       {"LEEME.TXT", "NOTAS.txt", "FOTO.JPG", "DOCS/UNO.TXT", "DOCS/DOS.TXT", "DOCS/TRES.DOC"}) {
    // Each entry holds its own path between angle brackets, so the output of cat tells which
    // entries were read. The host file h is reused on each turn and stays behind with the last
    // text, <DOCS/TRES.DOC>; the mkdir and insert test later zips it and inserts it.
    apoyo::EscribeFichero(C / "h", B(std::string("<") + n + ">"));
    EXPECT_EQ(M("mcopy" + i + Q(C / "h") + " ::/" + n).Codigo, 0) << n;
  }
  return img;
}

// Joins the paths mtools reports, each followed by a space. A search for a path plus that space
// then matches only where a path ends: "/h " is not found in "/hondo/".
std::string Rutas(const std::string& Img) {
  std::string r;
  for (auto& p : fatprueba::RutasMtools(Img)) r += p + " ";
  return r;
}

TEST(CliFaena, LasOperacionesQueCadaSistemaOfrece) {
  // One bit per operation, at the position of its enumerator, in the form OperacionesDe returns.
  // The cast to uint8_t leaves room for enumerator values 0 to 7.
  constexpr auto bit = [](TOperacion O) { return uint8_t(1 << int(O)); };
  const uint8_t todas = bit(TOperacion::Insertar) | bit(TOperacion::Borrar) |
                        bit(TOperacion::Renombrar) | bit(TOperacion::CrearDir);
  // FAT and TSis_No are compared as whole masks, so an operation gained or lost fails here. The
  // other systems are tested one bit at a time, which leaves the rest of their masks unchecked.
  EXPECT_EQ(OperacionesDe<TSis_VFAT>(), todas);
  EXPECT_EQ(OperacionesDe<TSis_No>(), 0);
  EXPECT_EQ(OperacionesDe<TSis_Zip>() & bit(TOperacion::CrearDir), 0);
  EXPECT_NE(OperacionesDe<TSis_QubIDE>() & bit(TOperacion::CrearDir), 0);
  EXPECT_EQ(OperacionesDe<TSis_Dragon>() & bit(TOperacion::CrearDir), 0);
  EXPECT_NE(OperacionesDe<TSis_Dragon>() & bit(TOperacion::Borrar), 0);
}

TEST(CliFaena, PatronesEnLaUltimaParte) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = Volumen(c);
  // Reduces an ls listing to the last word of each line, each followed by a space, so the columns
  // before the name do not matter. A name with a space would be cut to its last word; this volume
  // has none.
  auto nombres = [](const std::string& Salida) {
    std::string r;
    // j is the newline that ends the current line and i the start of the next search, so text
    // after the last newline is dropped.
    for (size_t i = 0, j; (j = Salida.find('\n', i)) != std::string::npos; i = j + 1)
      r += Salida.substr(Salida.rfind(' ', j) + 1, j - Salida.rfind(' ', j) - 1) + " ";
    return r;
  };
  // The expected names stand in the order they were copied to the volume, not sorted: UNO.TXT
  // comes before DOS.TXT.
  struct {
    std::string Spec;
    std::string Lista;  // what ls shows, "" when it fails
  } casos[] = {
      {"1:*.TXT", "1:LEEME.TXT 1:NOTAS.txt "},  // FAT names match without regard to case
      {"1:*.txt", "1:LEEME.TXT 1:NOTAS.txt "},
      {"1:docs/*.t?t", "1:DOCS/UNO.TXT 1:DOCS/DOS.TXT "},
      {"1:DOCS/[TU]*", "1:DOCS/UNO.TXT 1:DOCS/TRES.DOC "},
      {"1:D*", "1:DOCS "},  // a directory a pattern matches is listed as itself
      {"1:docs", "1:DOCS/UNO.TXT 1:DOCS/DOS.TXT 1:DOCS/TRES.DOC "},
      {"1:*.ZIP", ""},
      {"1:NADA/*", ""},
  };
  for (auto& k : casos) {
    auto r = Ejecuta({"ls", img, k.Spec});
    SCOPED_TRACE(k.Spec + ": " + r.Errores);
    // An empty Lista stands for a pattern or path that matches nothing, which is exit code 1 and
    // not an empty listing with code 0.
    EXPECT_EQ(r.Codigo, k.Lista.empty() ? 1 : 0);
    EXPECT_EQ(nombres(r.Salida), k.Lista);
    if (k.Lista.empty()) {
      // The whole of stderr is compared, and the message repeats the SPEC as it was typed,
      // partition number included.
      EXPECT_EQ(r.Errores, "sectorama: no such entry: " + k.Spec + "\n");
    }
  }
  // The lower-case pattern takes two of the three files in DOCS. They land directly in the
  // destination, without a DOCS folder above them.
  auto r = Ejecuta({"extract", img, "1:DOCS/*.txt", c / "out"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(apoyo::LeeFichero(c / "out/UNO.TXT"), B("<DOCS/UNO.TXT>"));
  EXPECT_EQ(apoyo::LeeFichero(c / "out/DOS.TXT"), B("<DOCS/DOS.TXT>"));
  EXPECT_FALSE(std::filesystem::exists(c / "out/TRES.DOC"));
  // cat joins the contents in the order of its arguments with nothing in between, and u* picks
  // UNO.TXT alone.
  EXPECT_EQ(Ejecuta({"cat", img, "1:leeme.txt", "1:DOCS/u*"}).Salida, "<LEEME.TXT><DOCS/UNO.TXT>");
}

TEST(CliFaena, MkdirEInsertRecursivoEnFAT) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = Volumen(c);
  // The general edition creates directories where the file system can...
  auto r = Ejecuta({"mkdir", img, "1", "Carpeta nueva"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // The parent is given in lower case though it was made as "Carpeta nueva": finding it ignores
  // case, as patterns do.
  r = Ejecuta({"mkdir", img, "1:carpeta nueva", "SUB"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // A name with '/' would land elsewhere than asked: refused, nothing made.
  r = Ejecuta({"mkdir", img, "1", "a/b"});
  // Code 2 marks a command that was used wrongly, while 1 marks one that was understood and
  // failed.
  EXPECT_EQ(r.Codigo, 2);
  EXPECT_NE(r.Errores.find("without '/'"), std::string::npos) << r.Errores;
  EXPECT_EQ(Ejecuta({"ls", img, "1:B"}).Codigo, 1);
  // ...and nowhere else.
  if (apoyo::Existe("zip")) {
    // The cd makes zip store the entry as plain h, the host file Volumen left, rather than under
    // the path of the temporary folder.
    ASSERT_EQ(apoyo::Shell("cd " + Q(c.Ruta()) + " && zip -q z.zip h").Codigo, 0);
    r = Ejecuta({"--edition", "img-ql", "mkdir", c / "z.zip", "1", "X"});
    EXPECT_EQ(r.Codigo, 1);
    EXPECT_EQ(r.Errores, "sectorama: No implementado\n");
  }

  // A host tree, with an empty folder and a long name.
  std::filesystem::create_directories(c / "arbol/sub/hondo");
  std::filesystem::create_directories(c / "arbol/vacia");
  apoyo::EscribeFichero(c / "arbol/a.txt", B("a"));
  apoyo::EscribeFichero(c / "arbol/sub/un nombre largo.txt", B("largo"));
  apoyo::EscribeFichero(c / "arbol/sub/hondo/b.bin", std::vector<uint8_t>(5000, 9));
  // A folder and a plain file go in with one command, each under its own last name, into a
  // directory that is again named in another case.
  r = Ejecuta({"insert", "-r", img, "1:CARPETA NUEVA", c / "arbol", c / "h"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "");
  const std::string p = "/Carpeta nueva/";
  // Kept for later: after the same tree is inserted with --overwrite the list must be equal, which
  // shows that no entry was duplicated, lost or moved.
  const std::string rutas = Rutas(img);
  for (const std::string& e :
       {p + "SUB/", p + "arbol/", p + "arbol/a.txt", p + "arbol/vacia/", p + "arbol/sub/",
        p + "arbol/sub/un nombre largo.txt", p + "arbol/sub/hondo/b.bin", p + "h"})
    EXPECT_NE(rutas.find(e + " "), std::string::npos) << e << " in " << rutas;
  // The contents are read back with mtools, so an error that the program made alike in writing and
  // reading would still show.
  auto t = M("mtype -i " + Q(img) + " " + Q("::" + p + "arbol/sub/un nombre largo.txt"));
  EXPECT_EQ(t.Salida, "largo");

  // Again: the folders merge, the files are there already.
  r = Ejecuta({"insert", "-r", img, "1:Carpeta nueva", c / "arbol"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("(--overwrite)"), std::string::npos) << r.Errores;
  // Only a.txt changes on the host, so its new text in the image proves that the file was replaced
  // and not just skipped.
  apoyo::EscribeFichero(c / "arbol/a.txt", B("nuevo"));
  r = Ejecuta({"--overwrite", "insert", "-r", img, "1:Carpeta nueva", c / "arbol"});
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Rutas(img), rutas);
  EXPECT_EQ(M("mtype -i " + Q(img) + " " + Q("::" + p + "arbol/a.txt")).Salida, "nuevo");
  EXPECT_EQ(Fsck(img), "");

  // A link in the tree is not followed: nothing is written.
  std::filesystem::create_directories(c / "conenlace");
  apoyo::EscribeFichero(c / "conenlace/a.txt", B("a"));
  std::filesystem::create_symlink("/etc/passwd", c / "conenlace/enlace");
  // a.txt in this folder could be inserted by itself. Comparing the image byte for byte afterwards
  // shows that the link stops the command before that first write.
  const auto antes = apoyo::LeeFichero(img);
  r = Ejecuta({"insert", "-r", img, "1", c / "conenlace"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("links are not followed"), std::string::npos) << r.Errores;
  EXPECT_EQ(apoyo::LeeFichero(img), antes);
  // Without -r a folder is refused.
  r = Ejecuta({"insert", img, "1", c / "arbol"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("Is a directory"), std::string::npos) << r.Errores;
}

TEST(CliFaena, UnNombreQueSoloDifiereEnMayusculas) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = Volumen(c);
  std::filesystem::create_directories(c / "x");
  apoyo::EscribeFichero(c / "x/leeme.txt", B("nuevo"));
  auto r = Ejecuta({"insert", img, "1", c / "x/leeme.txt"});
  EXPECT_EQ(r.Codigo, 1);
  // The message gives the name as the volume has it, LEEME.TXT, and not the host's leeme.txt.
  EXPECT_EQ(r.Errores, "sectorama: LEEME.TXT: Ya existe el archivo (--overwrite)\n");
  EXPECT_EQ(Ejecuta({"cat", img, "1:LEEME.TXT"}).Salida, "<LEEME.TXT>");
  r = Ejecuta({"--overwrite", "insert", img, "1", c / "x/leeme.txt"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // The old spelling still finds the entry, so this line proves the new contents only; the name
  // itself is checked below.
  EXPECT_EQ(Ejecuta({"cat", img, "1:LEEME.TXT"}).Salida, "nuevo");
  const std::string rutas = Rutas(img);
  // This search does regard case: the replaced entry has taken the host's spelling, and no second
  // entry is left under the old one.
  EXPECT_NE(rutas.find("/leeme.txt "), std::string::npos) << rutas;
  EXPECT_EQ(rutas.find("/LEEME.TXT "), std::string::npos) << rutas;
  EXPECT_EQ(Fsck(img), "");
}

}  // namespace

namespace {

// The cases share one image and run in order, so their order matters. The first puts leeme.txt in
// place of LEEME.TXT, and that is why the fourth case's refusal names the entry in lower case.
TEST(CliOpciones, DondeSeaYConSusFormas) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = Volumen(c);
  std::filesystem::create_directories(c / "x");
  apoyo::EscribeFichero(c / "x/leeme.txt", B("1"));
  apoyo::EscribeFichero(c / "-guion", B("guion"));
  // Ends each message whose exit code is 2. The failures with code 1 are expected without it, as
  // their command line was well formed.
  const std::string uso = "\nRun 'sectorama --help' or 'sectorama COMMAND --help' for more.\n";
  struct {
    std::vector<std::string> Args;
    int Codigo;
    std::string Error;  // the whole of stderr
  } casos[] = {
      // A global option before the command, between its arguments or after them.
      {{"--overwrite", "insert", img, "1", c / "x/leeme.txt"}, 0, ""},
      {{"insert", img, "--overwrite", "1", c / "x/leeme.txt"}, 0, ""},
      {{"insert", img, "1", c / "x/leeme.txt", "--overwrite"}, 0, ""},
      {{"insert", img, "1", c / "x/leeme.txt"},
       1,
       "sectorama: leeme.txt: Ya existe el archivo (--overwrite)\n"},
      // After "--" a name that starts with '-' is an argument.
      {{"insert", img, "1", "--", c / "-guion"}, 0, ""},
      {{"--edition=img-ql-en", "insert", img, "1", c / "x/leeme.txt"},
       1,
       "sectorama: " + img +
           ": no file system recognised on any partition (edition img-ql-en); try --edition "
           "img\n"},
      {{"ls", "--frob", img}, 2, "sectorama: unknown option '--frob'" + uso},
      {{"frob", img}, 2, "sectorama: unknown command 'frob'" + uso},
      {{}, 2, "sectorama: missing COMMAND" + uso},
      {{"rename", img, "1:LEEME.TXT"}, 2, "sectorama: NEWNAME is required" + uso},
      {{"help", "nope"}, 2, "sectorama: unknown command 'nope'" + uso},
      {{"--header-kind", "zx", "ls", img},
       2,
       "sectorama: --header-kind: zx not in {none,amsdos,plus3dos,ql}" + uso},
  };
  for (auto& k : casos) {
    auto r = Ejecuta(k.Args);
    SCOPED_TRACE(testing::PrintToString(k.Args));
    EXPECT_EQ(r.Codigo, k.Codigo);
    // An exact comparison, so the cases that succeed must also leave stderr empty.
    EXPECT_EQ(r.Errores, k.Error);
  }
  EXPECT_EQ(Ejecuta({"cat", img, "1:-guion"}).Salida, "guion");
  EXPECT_EQ(Ejecuta({"cat", img, "1:leeme.txt"}).Salida, "1");
  EXPECT_NE(Ejecuta({"ls", img}).Salida.find("1:--overwrite"), 0u);
  // No entry may bear the option's name: wherever --overwrite stood among the arguments, it was
  // not taken for a host file to insert. The "1:" in front keeps this SPEC from being read as an
  // option.
  EXPECT_EQ(Ejecuta({"ls", img, "1:--overwrite"}).Codigo, 1);
  EXPECT_EQ(Fsck(img), "");

  // Help and version on standard output, exit 0.
  auto v = Ejecuta({"--version"});
  EXPECT_EQ(v.Codigo, 0);
  // The version macro is a string literal that the compiler joins to its neighbours.
  EXPECT_EQ(v.Salida, "sectorama " SECTORAMA_VERSION "\n");
  auto h = Ejecuta({"help", "insert"});
  EXPECT_EQ(h.Codigo, 0);
  EXPECT_NE(h.Salida.find("-r,--recursive"), std::string::npos) << h.Salida;
  EXPECT_EQ(Ejecuta({"insert", "--help"}).Salida, h.Salida);
  // --help wins even after a complete set of arguments: the image is not listed, and the text is
  // that of help ls.
  EXPECT_EQ(Ejecuta({"ls", img, "--help"}).Salida, Ejecuta({"help", "ls"}).Salida);
  auto g = Ejecuta({"--help"});
  EXPECT_EQ(g.Codigo, 0);
  for (const char* o : {"info", "ls", "extract", "cat", "insert", "rm", "mkdir", "rename",
                        "devices", "read-disc", "write-disc", "mount", "--edition", "--overwrite"})
    EXPECT_NE(g.Salida.find(o), std::string::npos) << o;
}

}  // namespace

namespace {

// Every option takes its value after '=' too, and every command's help shows its
// arguments and options.
TEST(CliOpciones, ValorTrasIgualYAyudaDeCadaOrden) {
  // The image comes from the program's own create command, so this test does not ask for the FAT
  // tools.
  TCarpeta c;
  const std::string img = c / "v.img", raw = c / "r.img";
  auto r = Ejecuta({"create", "fat16", img, "--size=10M", "--label=ETIQ"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // M counts in powers of two: 10M is 10 × 1,048,576 = 10,485,760 bytes, and the file has exactly
  // that size with nothing added around the volume.
  EXPECT_EQ(std::filesystem::file_size(img), 10u << 20);
  EXPECT_NE(Ejecuta({"info", img}).Salida.find("Etiqueta=ETIQ\n"), std::string::npos);
  r = Ejecuta({"convert", "--to=raw", img, raw});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(apoyo::LeeFichero(raw), apoyo::LeeFichero(img));
  EXPECT_EQ(Ejecuta({"convert", img, raw, "--overwrite", "--to=vhd"}).Codigo, 2);
  // A volume just created gives an empty JSON array, so a script gets valid JSON even when there
  // is nothing to report.
  EXPECT_EQ(Ejecuta({"check", "--json", img + ":1"}).Salida, "[]\n");
  EXPECT_EQ(Ejecuta({"create", "--list"}).Codigo, 0);
  EXPECT_EQ(Ejecuta({"create", "--list", "fat"}).Codigo, 2);

  // Each pair holds the words of a command and the texts its help must contain. The command is a
  // list because the floppy actions take two words.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> ayudas = {
      {{"check"}, {"Usage: check [OPTIONS] IMAGE[:N]\n", "--json"}},
      {{"create"},
       {"Usage: create [OPTIONS] [FORMAT] [IMAGE]\n", "--list", "--size SIZE", "--label LABEL"}},
      {{"convert"}, {"Usage: convert [OPTIONS] IN OUT\n", "--to FORMAT=raw"}},
      {{"probe"}, {"Usage: probe [OPTIONS] IMAGE\n", "--json"}},
      {{"floppy"},
       {"Usage: floppy [OPTIONS] SUBCOMMAND\n", "detect", "format", "read-id", "panel"}},
      {{"floppy", "read-id"}, {"Usage: floppy read-id [OPTIONS] DRIVE CYLINDER HEAD\n"}},
      {{"floppy", "panel"}, {"Usage: floppy panel [OPTIONS] DRIVE STEP...\n"}},
  };
  for (const auto& [orden, textos] : ayudas) {
    // A copy, since the table is const and --help has to be added at the end.
    auto args = orden;
    args.push_back("--help");
    auto h = Ejecuta(args);
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(h.Codigo, 0);
    for (const std::string& t : textos) EXPECT_NE(h.Salida.find(t), std::string::npos) << h.Salida;
  }
  const std::string usoFloppy =
      "\nRun 'sectorama --help' or 'sectorama COMMAND --help' for more.\n";
  // Errors below floppy carry its name before the message, which tells them from the same error at
  // the top level.
  EXPECT_EQ(Ejecuta({"floppy", "frob", "A"}).Errores,
            "sectorama: floppy: unknown command 'frob'" + usoFloppy);
  EXPECT_EQ(Ejecuta({"floppy"}).Errores, "sectorama: floppy: missing COMMAND" + usoFloppy);
}

// The completion script and the man page the build makes beside the program.
TEST(CliOpciones, CompletadoYManual) {
  const std::string dir = std::filesystem::path(SECTORAMA_CLI).parent_path().string();
  // Does what bash does at a Tab key: fills COMP_WORDS and COMP_CWORD, calls the completion
  // function and prints the candidates on one line. Cual counts from 0 with the program's name, so
  // in "sectorama ls --j" the word 2 is --j. The outer Q passes the script as one argument, so
  // COMPREPLY is expanded by the inner bash and not by the calling shell.
  auto completa = [&](const std::string& Palabras, int Cual) {
    return apoyo::Shell("bash -c " + Q("source " + Q(dir + "/sectorama.bash") + "; COMP_WORDS=(" +
                                       Palabras + "); COMP_CWORD=" + std::to_string(Cual) +
                                       "; _sectorama; echo \"${COMPREPLY[*]}\""))
        .Salida;
  };
  EXPECT_EQ(completa("sectorama mk", 1), "mkdir\n");
  EXPECT_EQ(completa("sectorama ls --j", 2), "--json\n");
  EXPECT_EQ(completa("sectorama insert --recu", 2), "--recursive\n");
  EXPECT_EQ(completa("sectorama --overwrite extract --over", 3), "--overwrite\n");
  // The value img-ql must not be taken for the command: the options offered are those of ls, two
  // words further on.
  EXPECT_EQ(completa("sectorama --edition img-ql ls --js", 4), "--json\n");
  EXPECT_EQ(completa("sectorama create fat x.img --si", 4), "--size\n");
  EXPECT_EQ(completa("sectorama convert --t", 2), "--to\n");
  // After floppy only its own actions count; the top-level rename and read-disc start with "re"
  // too and must not appear.
  EXPECT_EQ(completa("sectorama floppy re", 2), "read-id\n");
  EXPECT_EQ(completa("sectorama floppy detect fo", 3), "\n");  // the drive: no action again
  // The skip ends the test here, after the completion checks have run, so only the man page goes
  // unchecked without help2man.
  if (!apoyo::Existe("help2man")) GTEST_SKIP() << "help2man not installed: no man page";
  const auto man = apoyo::LeeFichero(dir + "/sectorama.1");
  const std::string m(man.begin(), man.end());
  // The manual's source writes a hyphen as a backslash and a hyphen, and C++ doubles the
  // backslash: "read\\-disc" looks for read\-disc in the file.
  for (const char* o :
       {".TH SECTORAMA", "insert", "read\\-disc", "mount", ",\\-\\-recursive", "\\-\\-edition",
        "\\-\\-size", "\\-\\-label", "\\-\\-to", "IMAGE[:N]", "read\\-id", "CYLINDER"})
    EXPECT_NE(m.find(o), std::string::npos) << o;
}

}  // namespace
