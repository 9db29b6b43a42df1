// Reading QubIDE volumes: the tree, file contents with and without header, names.
#include <gtest/gtest.h>

#include "core/edicion.h"
#include "core/opciones.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "filesystems/qubide/qubide.h"
#include "tests/support/ql_apoyo.h"
#include "tests/support/ql_fixture.h"

using namespace qlfix;

namespace {

// A volume with files in the root, a directory with a nested directory, a fragmented
// file and a free slot between used ones.
TQubIDE Muestra() {
  TQubIDE v(400, 1, 4, 2);
  v.Fichero(0, "boot", Datos(10, 1), 0);
  v.Fichero(0, "DATA_report_txt", Datos(1000, 2));
  const int work = v.Directorio(0, "WORK", 2);
  v.Fichero(work, "WORK_LETTER", Datos(700, 3));
  const int sub = v.Directorio(work, "WORK_SUB");
  v.Fichero(sub, "WORK_SUB_deep", Datos(3000, 4), 0, 1);  // every other block
  v.Slot(0, 5, Cabecera(64, 0, "", 0));                   // a free slot (LChrs 0)
  // Entered after the free slot: a reader that stopped at the first free record would lose this
  // file.
  v.Fichero(0, "after_gap", Datos(5, 5));
  return v;
}

}  // namespace

TEST(QubIDERead, TreeAndContentsInBothByteOrders) {
  for (bool inter : {false, true}) {
    TEdicionTemporal g(EdicionImgQLEn());
    auto D = Abre(DiscoQL({{0, Muestra().V, 0}}, 1, inter));
    ASSERT_EQ(D->Particiones.size(), 1u);
    TSistema& s = *D->Particiones[0];
    // Sizes include the 64-byte header, so the 10 bytes of boot show as 74; indentation gives the
    // depth.
    EXPECT_EQ(Arbol(s.Root()), (std::vector<std::string>{"boot:74", "DATA_report_txt:1064", "WORK/",
                                                         "  WORK_LETTER:764", "  WORK_SUB/",
                                                         "    WORK_SUB_deep:3064", "after_gap:69"}))
        << "exchanged=" << inter;
    // The entry after the free slot keeps its slot index.
    EXPECT_EQ(En(s, "after_gap").Datos<TSis_QubIDE::TCBArch>().NEntrada, 6);
    {
      const TOpciones c{false, TTipoCab::Ninguna};
      EXPECT_EQ(Lee(En(s, "DATA_report_txt"), c), Datos(1000, 2));
      EXPECT_EQ(Lee(En(s, "WORK/WORK_SUB/WORK_SUB_deep"), c), Datos(3000, 4));
    }
    const TOpciones c{true, TTipoCab::Ninguna};
    auto r = Lee(En(s, "DATA_report_txt"), c);
    ASSERT_EQ(r.size(), 1064u);
    // The directory's record leads: Largo 1064 = 00 00 04 28, name length 15.
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 4),
              (std::vector<uint8_t>{0, 0, 4, 0x28}));
    EXPECT_EQ(r[15], 15);
    EXPECT_EQ(std::string(r.begin() + 16, r.begin() + 31), "DATA_report_txt");
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 64, r.end()), Datos(1000, 2));
    EXPECT_EQ(s.NombreAWin(En(s, "DATA_report_txt")), "DATA_report.txt");
  }
}

TEST(QubIDERead, DirectoryEntryWinsOverStoredHeader) {
  TEdicionTemporal g(EdicionImgQLEn());
  TQubIDE v(64, 1, 1);
  const int n = v.Fichero(0, "prog", Datos(100, 9), 1);
  // The number of a file is that of its first block, so Bloque(n) leads to the stored header; byte
  // 5 there now says 0x77 while the directory says 1.
  v.V[v.Bloque(n) + 5] = 0x77;  // the copy inside the file differs
  auto D = Abre(DiscoQL({{0, v.V, 0}}, 1));
  const TOpciones c{true, TTipoCab::Ninguna};
  auto r = Lee(En(*D->Particiones[0], "prog"), c);
  EXPECT_EQ(r[5], 1);
}

TEST(QubIDERead, Names) {
  struct Caso {
    const char* Qdos;
    const char* Host;
  };
  // A slash becomes a dot, and so does the underscore before an extension. The names "." and ".."
  // get an underscore in front, because a host would take them as the current or the parent
  // directory. In x/../y two slashes and two dots give four dots.
  const Caso aWin[] = {
      {"DATA_report_txt", "DATA_report.txt"},
      {"a/b", "a.b"},
      {"abc", "abc"},
      {"boot_bas", "boot.bas"},
      {"..", "_.."},
      {".", "_."},
      {"x/../y", "x....y"},
      {"Año_txt", "Año.txt"},
  };
  for (auto& c : aWin) EXPECT_EQ(qdos::NombreAWin(c.Qdos), c.Host) << c.Qdos;
  // Characters that are not kept become an underscore and runs collapse into one: x..y gives x_y,
  // and in €uro/.. the slash and both dots give a single one.
  const Caso deWin[] = {
      {"my file.tar.gz", "my_file_tar_gz"}, {"x..y", "x_y"},      {"Año", "A_o"}, {"a__b", "a_b"},
      {"ok-Name_9", "ok-Name_9"},           {"€uro/..", "_uro_"},
  };
  for (auto& c : deWin) EXPECT_EQ(qdos::NombreDeWin(c.Qdos), c.Host) << c.Qdos;  // host name first
  // Stored names are in the host 8-bit code page.
  EXPECT_EQ(qdos::Cp1252AUtf8("A\xF1o\x80"), "Año€");
  EXPECT_EQ(qdos::Utf8ACp1252("Año€"), "A\xF1o\x80");
}

TEST(QubIDERead, WriteProtectBit) {
  TQubIDE v(64, 1, 1);
  v.Fichero(0, "f", {1});
  v.V[38] = 0x80;
  {
    TEdicionTemporal g(EdicionImgQLEn());
    auto D = Abre(DiscoQL({{0, v.V, 0}}, 1));
    EXPECT_FALSE(D->Hard->RW());
    EXPECT_EQ(Arbol(D->Particiones[0]->Root()).size(), 1u);
  }
  // The Spanish edition takes no notice (and reads exchanged media only).
  TEdicionTemporal g(EdicionImgQL());
  auto d = DiscoQL({{0, v.V, 0}}, 1, true);
  auto D = Abre(d);
  EXPECT_TRUE(D->Hard->RW());
}

TEST(QubIDERead, GeneralEditionFindsExchangedVolumesItself) {
  TEdicionTemporal g(EdicionImg());
  auto v = Muestra().V;
  Intercambia(v);
  auto D = Abre(v);
  ASSERT_EQ(D->Particiones.size(), 1u);
  TSistema& s = *D->Particiones[0];
  // An unrecognised format still leaves one system in the list, a TSis_No, so the size check alone
  // would pass.
  ASSERT_NE(dynamic_cast<TSis_QubIDE*>(&s), nullptr);
  EXPECT_EQ(Arbol(s.Root()).size(), 7u);
  const TOpciones c{false, TTipoCab::Ninguna};
  EXPECT_EQ(Lee(En(s, "WORK/WORK_SUB/WORK_SUB_deep"), c), Datos(3000, 4));
  TLineas p;
  s.LeerProps(p);
  EXPECT_EQ(p, TLineas{"Sistema=QubIDE"});
  // Not exchanged: not recognised there.
  auto D2 = Abre(Muestra().V);
  EXPECT_NE(dynamic_cast<TSis_No*>(D2->Particiones[0].get()), nullptr);
}

TEST(QubIDERead, DamagedVolumesAndFiles) {
  TEdicionTemporal g(EdicionImgQLEn());
  // Headers the volume cannot be read with: refused with a message, the rest stays.
  struct Caso {
    const char* Que;
    void (*Dana)(TQubIDE&);
    const char* Mensaje;
  };
  // Byte 33 is the low half of the sectors per block. Setting byte 24 turns the count of 64 blocks
  // (0x0040) into 0x1040 = 4160, whose map would need 256 + 4 * 4160 = 16896 bytes, or 33 blocks,
  // where one is reserved.
  const Caso casos[] = {
      {"block of 129 sectors", [](TQubIDE& v) { v.V[33] = 129; }, "invalid block size"},
      {"block of 0 sectors", [](TQubIDE& v) { v.V[33] = 0; }, "invalid block size"},
      {"map area too small", [](TQubIDE& v) { v.V[24] = 0x10; }, "block map does not fit"},
  };
  for (auto& c : casos) {
    TQubIDE v(64, 1, 1);
    v.Fichero(0, "f", {1});
    c.Dana(v);
    auto D = Abre(DiscoQL({{0, v.V, 0}}, 1));
    auto* no = dynamic_cast<TSis_No*>(D->Particiones[0].get());
    ASSERT_NE(no, nullptr) << c.Que;
    EXPECT_NE(no->Error().find(c.Mensaje), std::string::npos) << no->Error();
  }

  TQubIDE v(200, 1, 3);
  const int dir = v.Directorio(0, "D");
  // Type 255 makes a record a directory, and the last argument is the file number it points to; 0
  // is the root.
  v.Slot(dir, 2, Cabecera(64, 255, "D_back", 0));  // leads back to the root
  v.Slot(dir, 3, Cabecera(64, 255, "D_self", uint16_t(dir)));
  const int gap = v.Fichero(0, "gap", Datos(1100, 1));  // three blocks
  v.Libera(gap + 1);                                    // index 1 missing
  const int corto = v.Fichero(0, "short", Datos(900, 1));
  // These three records share the two blocks of short, 1024 bytes: 5000 exceeds them, 10 is less
  // than the header alone, and the last carries a name with path parts.
  v.Slot(0, 4, Cabecera(5000, 0, "longer", uint16_t(corto)));
  v.Slot(0, 5, Cabecera(10, 0, "tiny", uint16_t(corto)));
  v.Slot(0, 6, Cabecera(64, 0, "../x/..", uint16_t(corto)));
  auto D = Abre(DiscoQL({{0, v.V, 0}}, 1));
  TSistema& s = *D->Particiones[0];
  // Both loops are listed but not entered, so the tree stays finite.
  EXPECT_EQ(Arbol(s.Root()),
            (std::vector<std::string>{"D/", "  D_back/", "  D_self/", "gap:1164", "short:964",
                                      "longer:5000", "tiny:10", "../x/..:64"}));
  EXPECT_TRUE(En(s, "D/D_back").Datos<TSis_QubIDE::TCBArch>().Repetido);
  const TOpciones c{false, TTipoCab::Ninguna};
  EXPECT_THROW(Lee(En(s, "gap"), c), ESistema);
  EXPECT_THROW(Lee(En(s, "longer"), c), ESistema);
  // A recorded length below 64 leaves no data after the header, which reads as an empty file, not
  // as an error.
  EXPECT_TRUE(Lee(En(s, "tiny"), c).empty());
  // Each slash turns into a dot, so ../x/.. becomes one host name with no path separator in it.
  EXPECT_EQ(s.NombreAWin(*s.Root().Hijos.back()), "...x...");
  // This second read is only for the message; a missing exception is already caught by
  // EXPECT_THROW above.
  try {
    Lee(En(s, "gap"), c);
  } catch (const ESistema& e) {
    EXPECT_STREQ(e.what(), "File \"gap\" has gaps in its block list");
  }
  // Neither the gapped file nor a repeated directory is deleted; nothing is written.
  const auto antes = Bytes(*D);
  EXPECT_THROW(En(s, "gap").Borra(), ESistema);
  // D holds entries leading back to the root and to D itself; a recursive deletion through them
  // would reach files outside it.
  EXPECT_THROW(En(s, "D").Borra(), ESistema);
  // Nor does anything go into a directory shown a second time.
  TMemoryStream f(Datos(10, 1));
  EXPECT_THROW(En(s, "D/D_self").EscribeEn(f, "x", {false, TTipoCab::QL}), ESistema);
  EXPECT_THROW(En(s, "short").Mueve(En(s, "D/D_back")), ESistema);
  EXPECT_EQ(Bytes(*D), antes);
}

TEST(QubIDERead, VeryDeepTreesStopAtAFixedDepth) {
  TEdicionTemporal g(EdicionImgQLEn());
  TQubIDE v(700, 1, 7);
  int d = 0;
  // Each directory becomes the parent of the next, giving a chain of 300, deeper than the limit
  // tested below.
  for (int i = 0; i < 300; ++i) d = v.Directorio(d, "d");
  auto D = Abre(DiscoQL({{0, v.V, 0}}, 1));
  TArchivo* a = &D->Particiones.at(0)->Root();
  int nivel = 0;
  while (!a->Hijos.empty()) a = a->Hijos.front().get(), ++nivel;
  // The walk ends 44 levels early: the directory at depth 256 is shown without children and
  // flagged like a repeated one.
  EXPECT_EQ(nivel, 256);
  EXPECT_TRUE(a->Datos<TSis_QubIDE::TCBArch>().Repetido);
}
