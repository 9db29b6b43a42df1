// HFS Plus trees made by xorriso (-hfsplus) at test time from a host folder: the tree,
// names as the volume stores them, sizes, dates and every byte against the folder, on
// the hybrid disc through its Apple partition map and on the volume cut out of it;
// extraction gives the folder back with safe names and without the symbolic link.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/transferencia.h"
#include "tests/filesystems/hfsplus/hfsplus_apoyo.h"
#include "tests/support/apoyo.h"
#include "tests/support/hfsplus_fixture.h"

namespace fs = std::filesystem;
using namespace hfspprueba;

namespace {

std::string Q(const std::string& S) { return "'" + S + "'"; }

TSis_HFSPlus* Primera(TDisco& D) {
  for (auto& p : D.Particiones)
    if (auto* s = dynamic_cast<TSis_HFSPlus*>(p.get())) return s;
  return nullptr;
}

TEST(HfsPlusOraculo, XorrisoArbolContenidoYExtraccion) {
  if (!apoyo::Existe("xorriso")) GTEST_SKIP() << "xorriso not installed";
  TZonaUTC utc;
  apoyo::TCarpeta c;
  const fs::path src = c.Ruta() / "src";
  fs::create_directories(src / "Docs" / "Deep");
  fs::create_directories(src / "Docs" / "many");
  fs::create_directories(src / "Empty folder");
  for (int i = 0; i < 300; ++i)
    apoyo::EscribeFichero(src / "Docs" / "many" / ('f' + std::to_string(i)),
                          Datos(size_t(i) * 37, uint8_t(i)));
  apoyo::EscribeFichero(src / "Docs" / "Deep" / "big.bin", Datos(3 << 20, 9));
  apoyo::EscribeFichero(src / "empty", {});
  apoyo::EscribeFichero(src / "sla:sh", Datos(10, 1));
  apoyo::EscribeFichero(src / "caf\xc3\xa9", Datos(20, 2));
  fs::create_symlink("../../outside", src / "link");
  auto r = apoyo::Shell("cd " + Q(c.Ruta().string()) +
                        " && touch -d '2021-05-06 07:08:09 UTC' src/Docs/Deep/big.bin"
                        " && xorriso -as mkisofs -hfsplus -o p.iso src 2>&1");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;

  // What the folder should read as: xorriso keeps names decomposed.
  std::map<std::string, int64_t> esperado;
  for (auto& e : fs::recursive_directory_iterator(src)) {
    std::string n = fs::relative(e.path(), src).string();
    if (n == "caf\xc3\xa9") n = "cafe\xcc\x81";
    esperado[n] = e.is_symlink() ? -2 : e.is_directory() ? -1 : int64_t(e.file_size());
  }
  const auto disco = apoyo::LeeFichero(c / "p.iso");
  const auto volumen = hfspfix::VolumenDeAPM(disco);
  ASSERT_FALSE(volumen.empty());
  for (const auto* bytes : {&disco, &volumen}) {
    SCOPED_TRACE(bytes == &disco ? "hybrid disc" : "volume alone");
    auto d = Abre(*bytes);
    TSis_HFSPlus* s = Primera(*d);
    ASSERT_TRUE(s);
    EXPECT_EQ(Arbol(s->Root()), esperado);
    TArchivo* big = BuscaRuta(s->Root(), "Docs/Deep/big.bin");
    ASSERT_TRUE(big);
    EXPECT_EQ(Contenido(*big), Datos(3 << 20, 9));
    EXPECT_DOUBLE_EQ(big->Momento, FechaAMomento(2021, 5, 6, 7, 8, 9));
    EXPECT_EQ(Contenido(*BuscaRuta(s->Root(), "Docs/many/f123")), Datos(123 * 37, 123));
    EXPECT_TRUE(TieneLinea(*BuscaRuta(s->Root(), "link"), "Enlace simbólico=../../outside"));
  }
  auto d = Abre(volumen);
  TSis_HFSPlus* s = Primera(*d);
  ASSERT_TRUE(s);
  const fs::path fuera = c.Ruta() / "out";
  fs::create_directories(fuera);
  for (auto& h : s->Root().Hijos) ExtraeArchivo(fuera.string(), *h);
  EXPECT_EQ(apoyo::LeeFichero(fuera / "sla:sh"), Datos(10, 1));
  EXPECT_EQ(apoyo::LeeFichero(fuera / "Docs" / "many" / "f299"), Datos(299 * 37, uint8_t(299)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(fuera / "link")));
  EXPECT_TRUE(fs::is_directory(fuera / "Empty folder"));
}

}  // namespace
