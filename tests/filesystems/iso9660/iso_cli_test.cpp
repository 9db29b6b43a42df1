// The CD formats through the command line on an image built in code (no peer tool
// needed): info, ls -R --json, extract and cat, and writes refused.
#include <gtest/gtest.h>

#include "tests/filesystems/iso9660/iso_falso.h"
#include "tests/support/apoyo.h"

using apoyo::Ejecuta;

// It runs each command on the same Joliet sample, so the names expected are the long lower-case
// ones of the Joliet tree with ";1" cut off, not HELLO.TXT or DATA.BIN from the primary tree.
TEST(IsoCli, InfoListadoExtraccionYCat) {
  apoyo::TCarpeta t;
  const std::string img = t / "cd.iso";
  apoyo::EscribeFichero(img, isofix::Muestra());
  auto r = Ejecuta({"info", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_NE(r.Salida.find("Particion 1=\nSistema=ISO 9660 / Joliet\n"), std::string::npos)
      << r.Salida;
  EXPECT_NE(r.Salida.find("Tamaño sector=2048\n"), std::string::npos);
  r = Ejecuta({"ls", "-R", "--json", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // The whole text is compared, so order, separators and the final newline count too. A directory
  // shows the length in its record, 2048, and dates come from the default of TFecha.
  EXPECT_EQ(r.Salida,
            "[\n"
            "{\"partition\":1,\"path\":\"hello.txt\",\"name\":\"hello.txt\",\"type\":\"file\","
            "\"size\":5,\"mtime\":\"2021-03-04T05:06:08\",\"attributes\":\"\"},\n"
            "{\"partition\":1,\"path\":\"sub\",\"name\":\"sub\",\"type\":\"dir\",\"size\":2048,"
            "\"mtime\":\"2021-03-04T05:06:08\",\"attributes\":\"\"},\n"
            "{\"partition\":1,\"path\":\"sub/data file.bin\",\"name\":\"data file.bin\","
            "\"type\":\"file\",\"size\":3000,\"mtime\":\"2021-03-04T05:06:08\",\"attributes\":\"\"}"
            "\n]\n");
  r = Ejecuta({"cat", img, "1:hello.txt"});
  EXPECT_EQ(r.Salida, "hello");
  std::filesystem::create_directory(t.Ruta() / "out");
  r = Ejecuta({"extract", img, "1", t / "out"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  const auto d = apoyo::LeeFichero(t / "out/sub/data file.bin");
  ASSERT_EQ(d.size(), 3000u);
  // The sample stores i * 7 cut to a byte. For the last one, 2999 * 7 = 20993, which leaves 1.
  EXPECT_EQ(d[2999], uint8_t(2999 * 7));
  apoyo::EscribeFichero(t / "new.txt", {'x'});
  // Writing must fail with exit code 1 and a message.
  r = Ejecuta({"insert", img, "1", t / "new.txt"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("No implementado"), std::string::npos) << r.Errores;
}
