// The command-line contract: exit codes, messages, and that reading never writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/transferencia.h"
#include "tests/support/apoyo.h"

namespace {

using apoyo::Ejecuta;
using apoyo::TCarpeta;

// One zero-filled image serves every row and the two checks after the loop, so a row that wrote to
// it would spoil the later ones. Code 2 goes with a bad command line and code 1 with a well-formed
// command that fails.
TEST(Cli, CodigosDeSalidaYMensajes) {
  TCarpeta c;
  apoyo::EscribeFichero(c / "d.img", std::vector<uint8_t>(737280));
  struct {
    std::vector<std::string> Args;
    int Codigo;
    std::string Error;  // start of stderr
  } casos[] = {
      {{}, 2, "sectorama: missing COMMAND"},
      {{"frob"}, 2, "sectorama: unknown command"},
      {{"--edition", "zx"}, 2, "sectorama: unknown edition"},
      {{"ls", c / "d.img", "x:y"}, 2, "sectorama: bad SPEC"},
      {{"ls", c / "d.img", "0"}, 2, "sectorama: bad SPEC"},
      {{"info", c / "missing.img"},
       1,
       "sectorama: No se puede abrir el fichero: " + c / "missing.img" +
           ": No such file or directory\n"},
      {{"--edition", "img-ql-en", "info", c / "missing.img"},
       1,
       "sectorama: Can't open file: " + c / "missing.img" + ": No such file or directory\n"},
      {{"--edition", "img-ql-en", "info", c / "."},
       1,
       "sectorama: Can't open file: " + c / "." + ": Is a directory"},
      {{"ls", c / "d.img", "2"}, 1, "sectorama: no partition 2"},
      {{"cat", c / "d.img", "1:nothing"}, 1, "sectorama: no such entry"},
      {{"insert", c / "d.img", "1", c / "missing"}, 1, "sectorama: No se puede abrir el fichero"},
      {{"read-disc", "x"}, 2, "sectorama: read-disc takes DEVICE FILE"},
      {{"info", c / "d.img"}, 0, ""},
      {{"ls", "-R", "--json", c / "d.img"}, 0, ""},
  };
  for (auto& k : casos) {
    auto r = Ejecuta(k.Args);
    SCOPED_TRACE(r.Errores);
    EXPECT_EQ(r.Codigo, k.Codigo);
    // Only as much of stderr as the row gives is compared, so system text may follow. An empty
    // Error compares two empty strings, so the rows that expect 0 do not check stderr at all.
    EXPECT_EQ(r.Errores.substr(0, k.Error.size()), k.Error);
  }
  EXPECT_EQ(Ejecuta({"ls", "--json", c / "d.img"}).Salida, "[]\n");
  // Three lines of 13 characters, newline included, plus "=I" make the 41 compared here.
  EXPECT_EQ(Ejecuta({"info", c / "d.img"}).Salida.substr(0, 41),
            "=Particiones\nParticion 1=\nSistema=Nulo\n=I");
}

TEST(Cli, LosComandosDeLecturaNoTocanLaImagen) {
  TCarpeta c;
  std::vector<uint8_t> datos(368640);
  // 7 is odd, so each run of 256 bytes takes all 256 values (0, 7, 14, ... with byte 37 wrapping
  // to 3), and a zeroed or shifted stretch shows up.
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = uint8_t(i * 7);
  apoyo::EscribeFichero(c / "d.img", datos);
  struct stat antes {};
  stat((c / "d.img").c_str(), &antes);
  std::filesystem::create_directory(c / "out");
  // The results are dropped: a command that fails on this patterned data does not fail the test,
  // since just the image's state counts.
  for (auto args : std::vector<std::vector<std::string>>{{"info", c / "d.img"},
                                                         {"ls", "-R", c / "d.img"},
                                                         {"extract", c / "d.img", "1", c / "out"}})
    Ejecuta(args);
  struct stat despues {};
  stat((c / "d.img").c_str(), &despues);
  EXPECT_EQ(apoyo::LeeFichero(c / "d.img"), datos);
  // The times catch what comparing the bytes cannot: a command that wrote the same data back.
  EXPECT_EQ(antes.st_mtim.tv_sec, despues.st_mtim.tv_sec);
  EXPECT_EQ(antes.st_mtim.tv_nsec, despues.st_mtim.tv_nsec);
  // A read-only image refuses writing commands with the system's message.
  chmod((c / "d.img").c_str(), 0444);
  auto r = Ejecuta({"rm", c / "d.img", "1:x"});
  // The image has no entry x, so this message also shows that the refusal comes before the lookup.
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_EQ(r.Errores, "sectorama: Este sistema es de sólo lectura.\n");
}

// The result must be a single path component: slashes become underscores, NULs are dropped, and a
// name that is empty, "." or ".." gets an underscore in front. "../x" needs no prefix, as ".._x"
// no longer means the parent folder.
TEST(Transferencia, NombresSegurosParaElAnfitrion) {
  const std::pair<std::string, std::string> casos[] = {{"readme.txt", "readme.txt"},
                                                       {"..", "_.."},
                                                       {".", "_."},
                                                       {"", "_"},
                                                       {"a/b", "a_b"},
                                                       {"/etc/passwd", "_etc_passwd"},
                                                       {"../x", ".._x"},
                                                       {std::string("a\0b", 3), "ab"}};
  for (auto& [dentro, fuera] : casos) EXPECT_EQ(ComponenteSeguro(dentro), fuera) << dentro;
}

TEST(Transferencia, Fechas) {
  // Moments count days from 1899-12-30, so 1 is the 31st; 0 stands for no date and gives empty
  // text.
  EXPECT_EQ(MomentoATexto(0), "");
  EXPECT_EQ(MomentoATexto(1), "1899-12-31 00:00:00");
  EXPECT_EQ(MomentoATexto(FechaAMomento(2024, 2, 29, 23, 59, 58)), "2024-02-29 23:59:58");
  EXPECT_EQ(MomentoATexto(FechaAMomento(1980, 1, 1), 'T'), "1980-01-01T00:00:00");
  EXPECT_DOUBLE_EQ(FechaAMomento(1970, 1, 1), 25569.0);
}

}  // namespace
