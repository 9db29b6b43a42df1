// QL floppies: the sector translation, the flat directory, contents with and without
// header, and damaged headers.
#include "filesystems/qlfloppy/qlfloppy.h"

#include <gtest/gtest.h>

#include "core/edicion.h"
#include "core/opciones.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "tests/support/ql_apoyo.h"
#include "tests/support/ql_fixture.h"

using namespace qlfix;

namespace {

TDisqueteQL Muestra() {
  TDisqueteQL d;
  d.Ficheros = {{"boot_bas", Datos(536, 1)}, {"", {}, true}, {"prog_exe", Datos(5000, 2)}};
  return d;
}

TSis_QLDisco& Sistema(TDisco& D) { return dynamic_cast<TSis_QLDisco&>(*D.Particiones.at(0)); }

}  // namespace

TEST(QLFloppy, DoubleDensityTranslationWorkedExample) {
  // Sec_Pista 9, Sec_Cil 18, Sec_Blk 3, OffsS 5, Logi[2] = 0x81 (side 1, sector 1):
  // logical 20 is cylinder 1, Logi[2]: 18 + 9 + (1 + 5) mod 9 = 33.
  TDisqueteQL d = Muestra();
  d.Logi = {0x00, 0x03, 0x81, 0x06, 0x01, 0x04, 0x07, 0x02, 0x05,
            0x08, 0x80, 0x83, 0x86, 0x84, 0x87, 0x82, 0x85, 0x88};
  auto img = Disquete(d);
  EXPECT_EQ(FisicoDisquete(img, 20), 33);
  for (const TEdicion* e : {&EdicionImgQLEn(), &EdicionImgQL(), &EdicionImg()}) {
    TEdicionTemporal g(*e);
    auto D = Abre(img);
    auto& s = Sistema(*D);
    EXPECT_EQ(s.Fisico(20), 33) << e->Nombre;
    for (int a = 0; a < 1440; a += 7) EXPECT_EQ(s.Fisico(a), FisicoDisquete(img, a)) << a;
    const TOpciones c{false, TTipoCab::Ninguna};
    EXPECT_EQ(Lee(En(s, "prog_exe"), c), Datos(5000, 2)) << e->Nombre;
  }
}

TEST(QLFloppy, FlatDirectoryAndHeaders) {
  for (const TEdicion* e : {&EdicionImgQLEn(), &EdicionImgQL(), &EdicionImg()}) {
    SCOPED_TRACE(e->Nombre);
    TEdicionTemporal g(*e);
    auto D = Abre(Disquete(Muestra()));
    auto& s = Sistema(*D);
    EXPECT_EQ(Arbol(s.Root()), (std::vector<std::string>{"boot_bas:600", "prog_exe:5064"}));
    // The slot after the free one keeps its number.
    EXPECT_EQ(En(s, "prog_exe").Datos<TSis_QLDisco::TCBArch>().Numero, 3);
    EXPECT_EQ(s.NombreAWin(En(s, "boot_bas")), "boot.bas");
    EXPECT_EQ(s.NombreDeWin("a b.c"), "a b.c");
    {
      const TOpciones c{false, TTipoCab::Ninguna};
      EXPECT_EQ(Lee(En(s, "boot_bas"), c).size(), 536u);
    }
    const TOpciones c{true, TTipoCab::Ninguna};
    auto r = Lee(En(s, "boot_bas"), c);
    ASSERT_EQ(r.size(), 600u);
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 4),
              (std::vector<uint8_t>{0, 0, 2, 0x58}));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 64, r.end()), Datos(536, 1));
    TLineas p;
    s.LeerProps(p);
    EXPECT_EQ(p, TLineas{e->Ingles ? "System=QL disc" : "Sistema=Disco QL"});
    TMemoryStream f(Datos(10, 1));
    EXPECT_THROW(s.Root().EscribeEn(f, "x", c), ESistema);
    EXPECT_THROW(En(s, "boot_bas").Borra(), ESistema);
  }
}

TEST(QLFloppy, HighDensityWithTheHeaderGeometry) {
  TEdicionTemporal g(EdicionImgQLEn());
  TDisqueteQL d = Muestra();
  d.HD = true;
  d.Skew = 2;
  auto D = Abre(Disquete(d));
  const TOpciones c{false, TTipoCab::Ninguna};
  EXPECT_EQ(Lee(En(Sistema(*D), "prog_exe"), c), Datos(5000, 2));
}

TEST(QLFloppy, DirectoryLengthAndFreeSlotMarks) {
  auto img = Disquete(Muestra());
  // A directory of 3 x 64 bytes: slots 1 and 2 only.
  img[36] = 0, img[37] = 192;
  {
    TEdicionTemporal g(EdicionImgQLEn());
    auto D = Abre(img);
    EXPECT_EQ(Arbol(Sistema(*D).Root()), (std::vector<std::string>{"boot_bas:600"}));
  }
  // A length far beyond the directory's blocks lists what the blocks hold.
  img[34] = 0xFF, img[35] = 0xFF;
  for (const TEdicion* e : {&EdicionImgQLEn(), &EdicionImgQL()}) {
    TEdicionTemporal g(*e);
    auto D = Abre(img);
    EXPECT_EQ(Sistema(*D).Root().Hijos.size(), 2u) << e->Nombre;
  }
  // 0xF6F6 marks a free slot in the Spanish and general editions only.
  img = Disquete(Muestra());
  const int64_t dirSec = FisicoDisquete(img, 3);  // block 1: the directory
  img[size_t(dirSec) * 512 + 64 + 14] = 0xF6;
  img[size_t(dirSec) * 512 + 64 + 15] = 0xF6;
  for (const TEdicion* e : {&EdicionImgQLEn(), &EdicionImgQL()}) {
    TEdicionTemporal g(*e);
    auto D = Abre(img);
    EXPECT_EQ(Sistema(*D).Root().Hijos.size(), e->Ingles ? 2u : 1u) << e->Nombre;
  }
}

TEST(QLFloppy, DamagedHeaders) {
  TEdicionTemporal g(EdicionImgQLEn());
  struct Caso {
    size_t Off;
    uint16_t Valor;
    const char* Mensaje;
  };
  const Caso casos[] = {
      {32, 0, "Division by zero"},
      {26, 0, "Division by zero"},
      {28, 60, "too many sectors per cylinder"},
      {24, 0xFFFF, "block map does not fit"},
  };
  for (auto& c : casos) {
    auto img = Disquete(Muestra());
    img[c.Off] = uint8_t(c.Valor >> 8), img[c.Off + 1] = uint8_t(c.Valor);
    auto D = Abre(img);
    auto* no = dynamic_cast<TSis_No*>(D->Particiones.at(0).get());
    ASSERT_NE(no, nullptr) << c.Off;
    EXPECT_NE(no->Error().find(c.Mensaje), std::string::npos) << no->Error();
  }
  // A file whose map leaves an index out is refused on reading, the rest reads.
  auto img = Disquete(Muestra());
  // prog_exe (slot 3) has blocks 3..6 (indices 0..3); block 5 is given to file 0xFDF.
  img[96 + 3 * 5] = 0xFD, img[96 + 3 * 5 + 1] = 0xFF;
  auto D = Abre(img);
  auto& s = Sistema(*D);
  const TOpciones c{false, TTipoCab::Ninguna};
  EXPECT_THROW(Lee(En(s, "prog_exe"), c), ESistema);
  EXPECT_EQ(Lee(En(s, "boot_bas"), c).size(), 536u);
}

TEST(QLFloppy, FilesOutsideACutImageAreRefused) {
  // One cylinder of 18 sectors left: blocks 0-5 (map, directory, boot_bas) are there,
  // prog_exe's last block (6) is not.
  TEdicionTemporal g(EdicionImgQLEn());
  auto img = Disquete(Muestra());
  img.resize(18 * 512);
  auto D = Abre(img);
  auto& s = Sistema(*D);
  const TOpciones c{false, TTipoCab::Ninguna};
  EXPECT_EQ(Lee(En(s, "boot_bas"), c), Datos(536, 1));
  try {
    Lee(En(s, "prog_exe"), c);
    ADD_FAILURE();
  } catch (const ESistema& e) {
    EXPECT_STREQ(e.what(), "File \"prog_exe\" has blocks outside the disc");
  }
}
