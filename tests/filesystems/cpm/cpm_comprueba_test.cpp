// The consistency check of CP/M volumes against fsck.cpm: a block claimed by two files.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/filesystems/cpm/cpm_apoyo.h"

namespace {

// The directory entry of user 0's file Nombre11 (name and extension as stored).
size_t Entrada(const std::vector<uint8_t>& D, const char* Nombre11) {
  for (size_t p = 0; p + 32 <= D.size(); p += 32)
    if (D[p] == 0 && std::memcmp(&D[p + 1], Nombre11, 11) == 0) return p;
  throw std::runtime_error(std::string("no entry ") + Nombre11);
}

TEST(CPMCheck, BlockClaimedTwiceAsFsckCpmSeesIt) {
  if (!cpmprueba::HayHerramientas()) GTEST_SKIP() << "cpmtools not installed";
  const auto& f = cpmprueba::Formatos()[4];  // 4K blocks, a raw image laid out by hand
  cpmprueba::TTaller t(f);
  t.Formatea();
  t.Mete("0:a.txt", cpmprueba::Datos(5000, 1));
  t.Mete("0:b.txt", cpmprueba::Datos(9000, 2));
  auto r = apoyo::Ejecuta({"check", t.Img});
  EXPECT_EQ(r.Codigo, 0) << r.Salida << r.Errores;
  auto d = apoyo::LeeFichero(t.Img);
  const size_t a = Entrada(d, "A       TXT"), b = Entrada(d, "B       TXT");
  d[b + 16] = d[a + 16];
  apoyo::EscribeFichero(t.Img, d);
  EXPECT_NE(t.Fsck(), "");
  r = apoyo::Ejecuta({"check", t.Img});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Salida.find(": claimed-twice: "), std::string::npos) << r.Salida;
  // The later file is named, with the one that holds the block first.
  EXPECT_EQ(r.Salida.rfind("1:B ", 0), 0u) << r.Salida;
  EXPECT_NE(r.Salida.find("\"A "), std::string::npos) << r.Salida;
}

}  // namespace
