// CP/M volumes of five layouts checked against cpmtools: what cpmcp puts in (several
// user areas, 0 to 40,000 bytes, exactly 16 KiB included) lists and extracts as cpmcp
// gives it back; after our inserts, deletes and renames cpmls and cpmcp see exactly
// the expected files and fsck.cpm finds nothing; so after each of 50 random writes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/flujo.h"
#include "tests/filesystems/cpm/cpm_apoyo.h"

namespace {

using namespace cpmprueba;

void Vacia(TDisco& D) {
  if (auto* f = dynamic_cast<TFileStream*>(&static_cast<TIm_Virtual&>(*D.Hard).Flujo())) f->Flush();
}

TArchivo* Busca(TSis_CPM& S, const std::string& Clave) {
  for (auto& h : S.Root().Hijos)
    if (cpmprueba::Clave(*h) == Clave) return h.get();
  return nullptr;
}

void Inserta(TSis_CPM& S, const std::string& Host, const std::vector<uint8_t>& B) {
  TMemoryStream m(B);
  S.Root().EscribeEn(m, S.NombreDeWin(Host));
}

// Our tree, cpmls and cpmcp against the model, and fsck.cpm.
void Compara(TTaller& T, const std::map<std::string, std::vector<uint8_t>>& Modelo) {
  std::set<std::string> claves;
  for (auto& [k, v] : Modelo) claves.insert(k);
  EXPECT_EQ(T.Lista(), claves);
  for (auto& [k, v] : Modelo) EXPECT_TRUE(T.Saca(k) == v) << k;
  EXPECT_EQ(T.Fsck(), "");
}

TEST(CPMOraculo, LoQueMeteCpmcpYLoQueEscribimos) {
  CPM_NECESITA_HERRAMIENTAS();
  const size_t tamanos[] = {0, 1, 127, 128, 129, 1000, 16383, 16384, 16385, 20000, 40000};
  for (auto& f : Formatos()) {
    SCOPED_TRACE(f.Nombre);
    TTaller t(f);
    t.Formatea();
    std::map<std::string, std::vector<uint8_t>> modelo;
    for (size_t i = 0; i < std::size(tamanos); ++i) {
      const std::string clave = std::to_string(i % 3 == 0   ? 0
                                               : i % 3 == 1 ? 2
                                                            : 5) +
                                ":f" + std::to_string(i) + ".bin";
      modelo[clave] = Datos(tamanos[i], uint32_t(i));
      t.Mete(clave, modelo[clave]);
    }
    {
      auto d = AbreImagen(t.Img);
      TSis_CPM& s = Cpm(*d);
      std::set<std::string> vistos;
      for (auto& h : s.Root().Hijos) {
        const std::string k = Clave(*h);
        vistos.insert(k);
        ASSERT_TRUE(modelo.count(k)) << k;
        EXPECT_EQ(h->Long, int64_t(modelo[k].size())) << k;
        EXPECT_TRUE(Contenido(*h) == modelo[k]) << k;
        EXPECT_TRUE(t.Saca(k) == modelo[k]) << k;
      }
      EXPECT_EQ(vistos.size(), modelo.size());

      // After each of our writes cpmtools sees exactly the expected volume.
      auto mira = [&] {
        Vacia(*d);
        Compara(t, modelo);
      };
      Inserta(s, "new0.bin", {});
      modelo["0:new0.bin"] = {};
      mira();
      Inserta(s, "new1.bin", Datos(5000, 100));
      modelo["0:new1.bin"] = Datos(5000, 100);
      mira();
      Inserta(s, "new2.bin", Datos(16384, 101));
      modelo["0:new2.bin"] = Datos(16384, 101);
      mira();
      Inserta(s, "u3_host.bin", Datos(700, 102));  // the host form of user area 3
      modelo["3:host.bin"] = Datos(700, 102);
      mira();
      // Looked up by the host forms a listing shows, regardless of case.
      ASSERT_NE(Busca(s, "3:host.bin"), nullptr);
      for (const char* n : {"u3_HOST.BIN", "u3_host.bin", "U3_Host.Bin"})
        EXPECT_EQ(s.BuscaRuta(s.Root(), n), Busca(s, "3:host.bin")) << n;
      EXPECT_EQ(s.BuscaRuta(s.Root(), "new1.bin"), Busca(s, "0:new1.bin"));
      Busca(s, "2:f1.bin")->Borra();
      modelo.erase("2:f1.bin");
      mira();
      TArchivo* r = Busca(s, "0:f9.bin");  // 20,000 bytes, two entries
      r->SetNombreWin("renamed.txt");
      r->Actualiza();
      modelo["0:renamed.txt"] = modelo["0:f9.bin"];
      modelo.erase("0:f9.bin");
      mira();
      TArchivo* u = Busca(s, "5:f8.bin");
      u->SetNombreWin("u6_other.dat");  // renamed into user area 6
      u->Actualiza();
      modelo["6:other.dat"] = modelo["5:f8.bin"];
      modelo.erase("5:f8.bin");
    }
    Compara(t, modelo);
  }
}

TEST(CPMOraculo, CincuentaEscriturasAlAzar) {
  CPM_NECESITA_HERRAMIENTAS();
  for (const char* nombre : {"CPC data", "4K blocks", "16-bit blocks"}) {
    SCOPED_TRACE(nombre);
    const TFormato* f = nullptr;
    for (auto& x : Formatos())
      if (std::string(x.Nombre) == nombre) f = &x;
    TTaller t(*f);
    t.Formatea();
    std::map<std::string, std::vector<uint8_t>> modelo;
    std::mt19937 rnd(12345);
    auto d = AbreImagen(t.Img);
    TSis_CPM& s = Cpm(*d);
    for (int paso = 0; paso < 50; ++paso) {
      SCOPED_TRACE(paso);
      const int op = modelo.empty() ? 0 : int(rnd() % 3);
      auto elige = [&] {
        auto it = modelo.begin();
        std::advance(it, rnd() % modelo.size());
        return it->first;
      };
      const std::string libre = "0:n" + std::to_string(rnd() % 40) + ".dat";
      if (op == 0 && !modelo.count(libre)) {
        auto b = Datos(rnd() % 30000, uint32_t(paso));
        try {
          Inserta(s, libre.substr(2), b);
          modelo[libre] = b;
        } catch (const ESistema& e) {
          EXPECT_TRUE(std::string(e.what()) == "No hay espacio libre" ||
                      std::string(e.what()) == "No hay entradas libres")
              << e.what();
        }
      } else if (op == 1) {
        const std::string k = elige();
        Busca(s, k)->Borra();
        modelo.erase(k);
      } else if (op == 2 && !modelo.count(libre)) {
        const std::string k = elige();
        TArchivo* a = Busca(s, k);
        a->SetNombreWin(libre.substr(2));
        a->Actualiza();
        modelo[libre] = modelo[k];
        modelo.erase(k);
      }
      Vacia(*d);
      Compara(t, modelo);
      if (HasFailure()) return;
    }
    d.reset();
    Compara(t, modelo);
  }
}

// A YAZE image whose parameter block describes the "16-bit blocks" layout: written by
// us through the header's geometry, then checked by cpmtools on the raw sectors.
TEST(CPMOraculo, YAZEConBloqueDeParametros) {
  CPM_NECESITA_HERRAMIENTAS();
  const TFormato& f = Formatos().back();
  TTaller t(f);
  std::vector<uint8_t> y(128 + 80 * 18 * 512, 0xE5);
  std::fill(y.begin(), y.begin() + 128, 0);
  std::memcpy(y.data(), "<CPM_Disk>", 10);
  y[16] = 1;                             // version 1: Psh counts
  y[32] = 72;                            // SPT: 128-byte records per track
  y[34] = 4;                             // BSF: 2 KiB blocks
  y[37] = 354 & 0xFF, y[38] = 354 >> 8;  // DSM
  y[39] = 127;                           // DRM
  y[45] = 1;                             // TrOff
  y[47] = 2;                             // Psh: 512-byte sectors
  apoyo::EscribeFichero(t.c / "d.ydsk", y);
  std::map<std::string, std::vector<uint8_t>> modelo;
  {
    auto d = AbreImagen(t.c / "d.ydsk");
    TSis_CPM& s = Cpm(*d);
    ASSERT_TRUE(s.TablaW);
    for (int i = 0; i < 6; ++i) {
      const std::string n = 'y' + std::to_string(i) + ".bin";
      modelo["0:" + n] = Datos(size_t(i) * 9000, uint32_t(i));
      Inserta(s, n, modelo["0:" + n]);
    }
    Busca(s, "0:y2.bin")->Borra();
    modelo.erase("0:y2.bin");
  }
  auto b = apoyo::LeeFichero(t.c / "d.ydsk");
  apoyo::EscribeFichero(t.Img, std::vector<uint8_t>(b.begin() + 128, b.end()));
  Compara(t, modelo);
}

// Attributes both ways: what cpmchattr sets we read; what we set cpmls -D shows.
TEST(CPMOraculo, Atributos) {
  CPM_NECESITA_HERRAMIENTAS();
  if (!apoyo::Existe("cpmchattr")) GTEST_SKIP() << "cpmchattr missing";
  TTaller t(Formatos().front());
  t.Formatea();
  t.Mete("0:a.bin", Datos(300, 1));
  t.Mete("0:b.bin", Datos(300, 2));
  ASSERT_EQ(t.Cpm("cpmchattr", "rsa 0:a.bin").Codigo, 0);
  {
    auto d = AbreImagen(t.Img);
    TSis_CPM& s = Cpm(*d);
    EXPECT_EQ(Busca(s, "0:a.bin")->Atributos, atRO | atSys | atArc);
    TArchivo* b = Busca(s, "0:b.bin");
    EXPECT_EQ(b->Atributos, 0);
    b->Atributos = atRO | atSys;
    b->Actualiza();
  }
  const auto r = t.Cpm("cpmls", "", "-D");
  std::string linea;
  std::istringstream in(r.Salida);
  while (std::getline(in, linea))
    if (linea.rfind("B       .BIN", 0) == 0) break;
  EXPECT_NE(linea.find(" RS "), std::string::npos) << r.Salida;
  EXPECT_EQ(t.Fsck(), "");
}

}  // namespace
