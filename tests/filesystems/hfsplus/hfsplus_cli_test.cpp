// HFS Plus through the command line on a volume built in code: info, ls -R --json with
// a name that holds the catalog's "/", extract to host names, and writes refused.
#include <gtest/gtest.h>

#include "tests/support/apoyo.h"
#include "tests/support/hfsplus_fixture.h"

using apoyo::Ejecuta;

TEST(HfsPlusCli, InfoListadoExtraccionYEscrituraRechazada) {
  apoyo::TCarpeta t;
  const std::string img = t / "mac.img";
  hfspfix::TConstructor c;
  const uint32_t d = c.Carpeta(2, u"..");
  c.Fichero(d, u"a/b", {'h', 'i'});
  apoyo::EscribeFichero(img, c.Imagen());
  auto r = Ejecuta({"info", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_NE(r.Salida.find("Particion 1=\nSistema=HFS Plus\nNombre del volumen=Prueba\n"),
            std::string::npos)
      << r.Salida;
  r = Ejecuta({"ls", "-R", "--json", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_NE(r.Salida.find("\"path\":\"../a:b\",\"name\":\"a:b\",\"type\":\"file\",\"size\":2"),
            std::string::npos)
      << r.Salida;
  std::filesystem::create_directory(t.Ruta() / "out");
  r = Ejecuta({"extract", img, "1", t / "out"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // ".." is no way out of the target folder.
  EXPECT_EQ(apoyo::LeeFichero(t / "out/_../a:b"), (std::vector<uint8_t>{'h', 'i'}));
  apoyo::EscribeFichero(t / "new.txt", {'x'});
  r = Ejecuta({"insert", img, "1", t / "new.txt"});
  EXPECT_EQ(r.Codigo, 1);
}
