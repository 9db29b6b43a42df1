// The consistency check of QubIDE volumes: the map against the tree.
#include <gtest/gtest.h>

#include "tests/support/apoyo.h"
#include "tests/support/ql_fixture.h"

using namespace qlfix;
using apoyo::Ejecuta;

TEST(QubIDECheck, FindsDamageOfTheMapAndTheTree) {
  struct TCaso {
    const char* Nombre;
    void (*Dana)(TQubIDE&, int Keep);
    const char* Linea;  // in check's output, empty for a clean volume
  };
  const TCaso casos[] = {
      {"clean", [](TQubIDE&, int) {}, ""},
      // A second block 0 of "keep": two blocks at one place of its list.
      {"claimed twice", [](TQubIDE& V, int K) { V.Mapa(250, uint16_t(K), 0); },
       "1:keep: claimed-twice: "},
      {"map entry naming no file", [](TQubIDE& V, int) { V.Mapa(251, 999, 0); },
       "1:: orphan-block: "},
      {"free count", [](TQubIDE& V, int) { V.V[21] ^= 4; }, "1:: free-count: "},
      {"gap", [](TQubIDE& V, int K) { V.Mapa(252, uint16_t(K), 5); }, "1:keep: gap: "},
  };
  for (const TCaso& k : casos) {
    SCOPED_TRACE(k.Nombre);
    TQubIDE v(300, 1, 3);
    const int keep = v.Fichero(0, "keep", std::vector<uint8_t>(700, 1));
    const int w = v.Directorio(0, "WORK");
    v.Fichero(w, "WORK_a", std::vector<uint8_t>(2000, 2));
    k.Dana(v, keep);
    apoyo::TCarpeta t;
    apoyo::EscribeFichero(t / "ql.img", DiscoQL({{0, v.V, 0}}, 1, true));
    auto r = Ejecuta({"--edition", "img-ql", "check", t / "ql.img"});
    const std::string linea = k.Linea;
    EXPECT_EQ(r.Codigo, linea.empty() ? 0 : 1) << r.Salida << r.Errores;
    if (linea.empty())
      EXPECT_EQ(r.Salida, "");
    else
      EXPECT_NE(r.Salida.find(linea), std::string::npos) << r.Salida;
    // Only blocks claimed twice make the volume read-only: reading goes on, writing is
    // refused with the warning.
    const bool grave = linea.find("claimed-twice") != std::string::npos;
    auto ls = Ejecuta({"--edition", "img-ql", "ls", "-R", t / "ql.img"});
    EXPECT_EQ(ls.Codigo, 0) << ls.Errores;
    EXPECT_EQ(ls.Errores.find("solo para lectura") != std::string::npos, grave) << ls.Errores;
    apoyo::EscribeFichero(t / "new", {1, 2, 3});
    const auto antes = apoyo::LeeFichero(t / "ql.img");
    auto ins = Ejecuta({"--edition", "img-ql", "insert", t / "ql.img", "1", t / "new"});
    EXPECT_EQ(ins.Codigo != 0, grave) << ins.Errores;
    if (grave) {
      EXPECT_NE(ins.Errores.find("solo para lectura"), std::string::npos) << ins.Errores;
      EXPECT_EQ(apoyo::LeeFichero(t / "ql.img"), antes);
    }
  }
}
