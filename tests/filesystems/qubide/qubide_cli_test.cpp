// The QL formats through the command line, in the three editions, and the sample image.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/apoyo.h"
#include "tests/support/ql_fixture.h"

using namespace qlfix;
using apoyo::Ejecuta;

namespace {

// The 256-byte header and 300 map entries of 4 bytes take 1456 bytes, so the third argument
// reserves 3 blocks of 512. WORK is created first because its returned number is the parent under
// which WORK_letter is entered.
std::vector<uint8_t> Volumen() {
  TQubIDE v(300, 1, 3);
  v.Fichero(0, "DATA_report_txt", std::vector<uint8_t>(1000, 'r'));
  const int w = v.Directorio(0, "WORK");
  v.Fichero(w, "WORK_letter", std::vector<uint8_t>(10, 'l'));
  return v.V;
}

}  // namespace

TEST(QLCli, ListExtractInsertMkdirRemove) {
  struct Caso {
    const char* Ed;
    bool Esquema;
  };
  for (const Caso& c : {Caso{"img-ql-en", true}, Caso{"img-ql", true}, Caso{"img", false}}) {
    SCOPED_TRACE(c.Ed);
    apoyo::TCarpeta t;
    auto v = Volumen();
    auto img = c.Esquema ? DiscoQL({{0, v, 0}}, 1, true) : (Intercambia(v), v);
    apoyo::EscribeFichero(t / "ql.img", img);
    const std::string ed = c.Ed;
    auto r = Ejecuta({"--edition", ed, "ls", "-R", "--json", t / "ql.img"});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_NE(r.Salida.find("\"path\":\"WORK/WORK_letter\""), std::string::npos) << r.Salida;
    // The size a read gives: the 64-byte header only with --headers.
    EXPECT_NE(r.Salida.find("\"size\":1000"), std::string::npos) << r.Salida;
    r = Ejecuta({"--edition", ed, "--headers", "ls", t / "ql.img", "1:DATA_report_txt"});
    EXPECT_EQ(r.Salida, "f 1064 -          -        1:DATA_report_txt\n");

    std::filesystem::create_directory(t / "out");
    r = Ejecuta({"--edition", ed, "extract", t / "ql.img", "1", t / "out"});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(apoyo::LeeFichero(t / "out/DATA_report.txt"), std::vector<uint8_t>(1000, 'r'));
    EXPECT_EQ(apoyo::LeeFichero(t / "out/WORK/WORK_letter").size(), 10u);
    r = Ejecuta({"--edition", ed, "--headers", "cat", t / "ql.img", "1:DATA_report_txt"});
    EXPECT_EQ(r.Salida.size(), 1064u);

    apoyo::EscribeFichero(t / "my note.txt", std::vector<uint8_t>(700, 'n'));
    r = Ejecuta({"--edition", ed, "--header-kind", "ql", "insert", t / "ql.img", "1:WORK",
                 t / "my note.txt"});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    r = Ejecuta({"--edition", ed, "cat", t / "ql.img", "1:WORK/WORK_my_note_txt"});
    EXPECT_EQ(r.Salida, std::string(700, 'n'));
    r = Ejecuta({"--edition", ed, "mkdir", t / "ql.img", "1:WORK", "NEW"});
    EXPECT_EQ(r.Codigo, 0) << r.Errores;  // wherever the file system can
    // Renaming a directory renames what lies in it; an existing name is refused.
    r = Ejecuta({"--edition", ed, "rename", t / "ql.img", "1:WORK", "JOB"});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    r = Ejecuta({"--edition", ed, "cat", t / "ql.img", "1:JOB/JOB_my_note_txt"});
    EXPECT_EQ(r.Salida, std::string(700, 'n'));
    r = Ejecuta({"--edition", ed, "rename", t / "ql.img", "1:JOB", "DATA_report_txt"});
    EXPECT_NE(r.Codigo, 0);
    r = Ejecuta({"--edition", ed, "rm", "-r", t / "ql.img", "1:JOB"});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    r = Ejecuta({"--edition", ed, "ls", "-R", t / "ql.img"});
    EXPECT_EQ(r.Salida, "f 1000 -          -        1:DATA_report_txt\n");
  }
}

TEST(QLCli, SampleImageListsItsTree) {
  if (!apoyo::Existe("python3")) GTEST_SKIP();
  apoyo::TCarpeta t;
  auto g = apoyo::Shell(std::string("python3 '") + SECTORAMA_SOURCE_DIR +
                        "/tools/make-sample.py' '" + (t / "sample.img") + "'");
  ASSERT_EQ(g.Codigo, 0) << g.Errores;
  EXPECT_LE(std::filesystem::file_size(t / "sample.img"), 512u * 1024);
  auto r = Ejecuta({"--edition", "img-ql-en", "ls", "-R", t / "sample.img"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // The number before the colon selects the partition, so these paths cover two volumes of the one
  // image.
  for (const char* p :
       {"1:README_txt", "1:WORK/WORK_prog_exe", "1:WORK/WORK_GAMES/WORK_GAMES_chess_bas",
        "2:ARCHIVE/ARCHIVE_notes_txt", "2:data_dat"})
    EXPECT_NE(r.Salida.find(p), std::string::npos) << p << "\n" << r.Salida;
  r = Ejecuta(
      {"--edition", "img-ql-en", "--headers", "cat", t / "sample.img", "1:WORK/WORK_prog_exe"});
  // Stops the test before the index below could run past a short output.
  ASSERT_GE(r.Salida.size(), 64u);
  EXPECT_EQ(r.Salida[5], 1);  // an executable's header
}
