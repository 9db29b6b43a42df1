// HFS volumes made by hformat and filled by hfsutils at test time: the tree, names in
// Mac Roman, sizes, dates and every byte against what hfsutils put in and reads back,
// files and the catalog itself continued in the extents overflow file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/registros.h"
#include "core/transferencia.h"
#include "filesystems/hfs/hfs.h"
#include "tests/filesystems/hfs/hfs_apoyo.h"

namespace fs = std::filesystem;
using apoyo::Ejecuta;
using hfsprueba::H;
using hfsprueba::Q;

namespace {

std::vector<uint8_t> Datos(size_t N, uint8_t S) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(S + i * 13 + (i >> 9));
  return d;
}

std::map<std::string, int64_t> Arbol(TArchivo& D) {
  std::map<std::string, int64_t> m;
  std::function<void(TArchivo&)> f = [&](TArchivo& a) {
    for (auto& h : a.Hijos) {
      m[h->Ruta()] = h->EsDir() ? -1 : h->Long;
      f(*h);
    }
  };
  f(D);
  return m;
}

std::vector<uint8_t> Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return m.Data;
}

TEST(HfsOraculo, ArbolNombresYContenido) {
  HFS_NECESITA_HFSUTILS();
  apoyo::TCarpeta c;
  const std::string img = c / "mac.hfs";
  hfsprueba::Formatea(c, img, 2048, "Work Disk");
  apoyo::EscribeFichero(c / "a", Datos(5, 1));
  apoyo::EscribeFichero(c / "b", Datos(100000, 2));
  apoyo::EscribeFichero(c / "z", {});
  // Mac Roman 0x8E is "é"; "/" is an ordinary character of Mac names; 0x01 a control.
  auto r = H(c,
             "hmkdir ':Projects' && hmkdir ':Projects:Deep Folder' && "
             "hcopy -r a ':Read Me' && hcopy -r b $':Projects:Caf\\x8e data' && "
             "hcopy -r z ':Projects:Deep Folder:empty' && hcopy -r a ':a/b' && "
             "hcopy -r a $':ctl\\x01name' && humount");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
  {
    auto d = AbreImagen(img);
    auto* s = dynamic_cast<TSis_HFS*>(d->Particiones.at(0).get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Root().Nombre, "Work Disk");
    const std::map<std::string, int64_t> esperado = {{"Projects", -1},
                                                     {"Projects/Deep Folder", -1},
                                                     {"Projects/Deep Folder/empty", 0},
                                                     {"Projects/Caf\u00e9 data", 100000},
                                                     {"Read Me", 5},
                                                     {"a/b", 5},
                                                     {"ctl\x01name", 5}};
    EXPECT_EQ(Arbol(s->Root()), esperado);
    TArchivo* cafe = nullptr;
    for (auto& h : s->Root().Hijos)
      if (h->Nombre == "Projects") cafe = BuscaRuta(*h, "Caf\u00e9 data");
    ASSERT_TRUE(cafe);
    EXPECT_EQ(Contenido(*cafe), Datos(100000, 2));
    // hfsutils stamps the time of copying, local time (UTC here).
    const double ahora = std::time(nullptr) / 86400.0 + 25569;
    EXPECT_LT(std::abs(cafe->Momento - ahora), 600 / 86400.0);
    for (auto& h : s->Root().Hijos) {
      if (h->Nombre == "a/b") {
        EXPECT_EQ(h->NombreWin(), "a:b");
      }
      if (h->Nombre == "ctl\x01name") {
        EXPECT_EQ(h->NombreWin(), "ctl_name");
      }
    }
  }
  // Through the command line; what we extract is what hcopy reads back.
  fs::create_directory(c.Ruta() / "out");
  auto x = Ejecuta({"extract", img, "1", c / "out"});
  ASSERT_EQ(x.Codigo, 0) << x.Errores;
  EXPECT_EQ(apoyo::LeeFichero(c / "out/a:b"), Datos(5, 1));
  EXPECT_EQ(apoyo::LeeFichero(c / "out/ctl_name"), Datos(5, 1));
  EXPECT_TRUE(fs::is_directory(c.Ruta() / "out/Projects/Deep Folder"));
  r = H(c,
        "hmount " + Q(img) + " >/dev/null && hcopy -r $':Projects:Caf\\x8e data' back && humount");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
  EXPECT_EQ(apoyo::LeeFichero(c / "out/Projects/Caf\u00e9 data"), apoyo::LeeFichero(c / "back"));
  // Names are looked up as HFS compares them (regardless of case), a name holding "/"
  // is reachable by itself and by its host form.
  const auto a = Datos(5, 1);
  for (const char* spec :
       {"1:Read Me", "1:read me", "1:a/b", "1:a:b", "1:PROJECTS/caf\u00c9 DATA"}) {
    x = Ejecuta({"cat", img, spec});
    EXPECT_EQ(x.Codigo, 0) << spec << x.Errores;
    if (std::string(spec) != "1:PROJECTS/caf\u00c9 DATA") {
      EXPECT_EQ(x.Salida, std::string(a.begin(), a.end())) << spec;
    }
  }
  x = Ejecuta({"ls", "-R", "--json", img});
  EXPECT_NE(x.Salida.find("\"path\":\"Projects/Deep Folder/empty\",\"name\":\"empty\","
                          "\"type\":\"file\",\"size\":0"),
            std::string::npos)
      << x.Salida;
  x = Ejecuta({"info", img});
  EXPECT_NE(x.Salida.find("Sistema=HFS\n"), std::string::npos);
}

TEST(HfsOraculo, FicherosYCatalogoEnElFicheroDeDesbordamiento) {
  HFS_NECESITA_HFSUTILS();
  apoyo::TCarpeta c;
  const std::string img = c / "frag.hfs";
  hfsprueba::Formatea(c, img, 16384);
  apoyo::EscribeFichero(c / "s", Datos(3000, 3));
  apoyo::EscribeFichero(c / "big", Datos(700000, 4));
  // Files created between the catalog's growths (long names: large records) scatter its
  // extents past the three the master block holds. A filler takes the rest of the volume and every
  // other small file goes again, so the free space is all small pieces and the large file takes
  // many.
  auto r = H(c,
             "for i in $(seq 1 1500); do hcopy -r s \":file number $i\" || exit 1; done && "
             "free=$(hvol | sed -n 's/.*has \\([0-9]*\\) bytes free.*/\\1/p') && "
             "head -c $((free - 65536)) /dev/zero > filler && hcopy -r filler :filler && "
             "for i in $(seq 1 2 1500); do hdel \":file number $i\" || exit 1; done && "
             "hcopy -r big ':big' && hls -1 | wc -l > count && humount");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
  {
    auto d = AbreImagen(img);
    auto* s = dynamic_cast<TSis_HFS*>(d->Particiones.at(0).get());
    ASSERT_TRUE(s);
    uint32_t bloques = 0;
    for (auto& e : s->MDB.drCTExtRec) bloques += e.xdrNumABlks;
    EXPECT_GT(uint64_t(s->MDB.drCTFlSize), uint64_t(bloques) * s->MDB.drAlBlkSiz)
        << "the catalog should go on in the overflow file";
    EXPECT_GT(s->RegistrosDesborde(), 1u);
    const auto cuenta = apoyo::LeeFichero(c / "count");
    EXPECT_EQ(std::to_string(s->Root().Hijos.size()) + "\n",
              std::string(cuenta.begin(), cuenta.end()));
    TArchivo* big = BuscaRuta(s->Root(), "big");
    ASSERT_TRUE(big);
    EXPECT_EQ(Contenido(*big), Datos(700000, 4));
    TArchivo* f = BuscaRuta(s->Root(), "file number 1500");
    ASSERT_TRUE(f);
    EXPECT_EQ(Contenido(*f), Datos(3000, 3));
  }
  r = H(c, "hmount " + Q(img) + " >/dev/null && hcopy -r :big back && humount");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
  EXPECT_EQ(apoyo::LeeFichero(c / "back"), Datos(700000, 4));
}

}  // namespace
