// Commodore 1541 disks (D64) built from the BAM, directory and block-link tables.
#include "filesystems/c1541/c1541.h"

#include <gtest/gtest.h>

#include "core/edicion.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "tests/support/apoyo.h"
#include "tests/support/ochobits_apoyo.h"
#include "tests/support/ochobits_fixture.h"

namespace {

using apoyo::TCarpeta;
using ochofix::Contenido;
using ochofix::Error;
using ochofix::SectorC64;
using ochofix::TFicheroC64;

// Members are destroyed in reverse order, so the disc D closes its file before the folder C goes.
// S only points into D's first partition and is null when that is not a C64 file system; check it
// before using [].
struct TAbierto {
  TCarpeta C;
  std::unique_ptr<TDisco> D;
  TSis_C64* S = nullptr;
  TArchivo& operator[](size_t I) { return *S->Root().Hijos.at(I); }
};

// Goes through the normal opening pipeline, so the file's extension matters: ".d64" selects
// 256-byte sectors.
std::unique_ptr<TAbierto> Abre(const std::vector<uint8_t>& Img,
                               const std::string& Nombre = "d.d64") {
  auto a = std::make_unique<TAbierto>();
  apoyo::EscribeFichero(a->C / Nombre, Img);
  a->D = AbreImagen(a->C / Nombre);
  a->S = dynamic_cast<TSis_C64*>(a->D->Particiones[0].get());
  return a;
}

// Bytes of the directory entry I (0 to 7) in the first directory block.
size_t Entrada(int I) { return size_t(SectorC64(18, 1)) * 256 + size_t(I) * 32; }

const std::vector<uint8_t> kPrg = ochofix::Relleno(572, 1);  // 254 + 254 + 64

TEST(C64, ListaYLeeComoElDirectorioDice) {
  TEdicionTemporal g(EdicionImg());
  auto img = ochofix::DiscoD64({{"MY GAME", 0x82, kPrg},
                                {"NOTES", 0x81, ochofix::Relleno(300, 2)},
                                {"OPEN", 0x02, ochofix::Relleno(10, 3)},
                                {"GONE", 0x80, ochofix::Relleno(10, 4)},
                                {"HI!", 0x83, ochofix::Relleno(254, 5)},
                                {"RECS", 0x84, ochofix::Relleno(20, 6)}});
  // The last block of MY GAME says its last used byte is 0x41.
  EXPECT_EQ(img[size_t(SectorC64(1, 20)) * 256 + 1], 0x41);
  auto a = Abre(img);
  ASSERT_NE(a->S, nullptr);
  ASSERT_EQ(a->S->Root().Hijos.size(), 5u);
  // Plain capitals are the text set's small letters, as cc1541 shows them; the 0xA0
  // padding is no part of the name.
  EXPECT_EQ((*a)[0].Nombre, "my game PRG");
  EXPECT_EQ((*a)[0].Long, 572);  // what a read gives, not 3 blocks x 254
  EXPECT_EQ(Contenido((*a)[0]), kPrg);
  EXPECT_EQ((*a)[0].NombreWin(), "my game.PRG");
  const char* esperados[] = {"notes.SEQ", "open.PRG", "hi!.USR", "recs.REL"};
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ((*a)[i].NombreWin(), esperados[i - 1]);
  EXPECT_EQ(Contenido((*a)[1]), ochofix::Relleno(300, 2));
  EXPECT_EQ(Contenido((*a)[3]), ochofix::Relleno(254, 5));
  TLineas l;
  a->S->LeerProps(l);
  EXPECT_EQ(l, TLineas{"Sistema=C64"});
  EXPECT_EQ(Error([&] { (*a)[0].Borra(); }), "No implementado");
}

TEST(C64, DirectorioDeDosBloques) {
  TEdicionTemporal g(EdicionImg());
  std::vector<TFicheroC64> f;
  for (int i = 0; i < 16; ++i)
    f.push_back({'F' + std::to_string(i), 0x82, ochofix::Relleno(50, uint8_t(i))});
  auto a = Abre(ochofix::DiscoD64(f));
  ASSERT_NE(a->S, nullptr);
  ASSERT_EQ(a->S->Root().Hijos.size(), 16u);
  EXPECT_EQ(Contenido((*a)[15]), ochofix::Relleno(50, 15));
  EXPECT_EQ(Contenido(a->S->Root()).size(), 512u);  // the directory: two whole blocks
}

TEST(C64, VariantesDeD64) {
  TEdicionTemporal g(EdicionImg());
  // 35 tracks have 683 sectors and 40 have 768. The map adds one byte per sector: 683 x 256 + 683
  // = 175531.
  const struct {
    int Pistas;
    bool Mapa;
    size_t Bytes;
  } casos[] = {{35, false, 174848}, {35, true, 175531}, {40, false, 196608}, {40, true, 197376}};
  for (auto& k : casos) {
    SCOPED_TRACE(k.Bytes);
    // One file on the first tracks, one that starts on track 35 and runs into 36.
    auto img = ochofix::DiscoD64(
        {{"LOW", 0x82, kPrg}, {"HIGH", 0x82, ochofix::Relleno(17 * 254 + 9, 7), 35}},
        k.Pistas == 40 ? 40 : 36, k.Mapa);
    img.resize(k.Bytes);  // a 35-track image cuts track 36 off again
    // Overwrites the tail with the map, one byte for each sector of the final size, because the
    // resize may have left sector data there.
    if (k.Mapa) std::fill(img.end() - (k.Pistas == 40 ? 768 : 683), img.end(), uint8_t(1));
    auto a = Abre(img);
    ASSERT_NE(a->S, nullptr);
    EXPECT_EQ(a->S->Pistas(), k.Pistas);
    EXPECT_EQ(Contenido((*a)[0]), kPrg);
    // HIGH needs 18 blocks and track 35 has 17, so the last one falls on track 36. On a 35-track
    // image the disk still opens and LOW still reads; only reading HIGH fails.
    if (k.Pistas == 40)
      EXPECT_EQ(Contenido((*a)[1]), ochofix::Relleno(17 * 254 + 9, 7));
    else
      EXPECT_EQ(Error([&] { Contenido((*a)[1]); }),
                "C64: la cadena de bloques de \"" + (*a)[1].Nombre + "\" sale del disco");
  }
  // Sectors count from 0, so track 36 starts at 683, right after the 683 sectors of the first 35
  // tracks. The same track gives -1 when the disk has only 35.
  EXPECT_EQ(TSis_C64::SectorDe(36, 0, 40), 683);
  EXPECT_EQ(TSis_C64::SectorDe(40, 16, 40), 767);
  EXPECT_EQ(TSis_C64::SectorDe(36, 0, 35), -1);
  // The first track of each zone after a change of sector count: 17 x 21 = 357, + 7 x 19 = 490, +
  // 6 x 18 = 598, and track 35 is 4 x 17 further on, at 666.
  const std::pair<int, int> mapa[] = {{18, 357}, {25, 490}, {31, 598}, {35, 666}};
  for (auto [t, s] : mapa) EXPECT_EQ(TSis_C64::SectorDe(t, 0), s);
}

TEST(C64, CadenasDanadas) {
  TEdicionTemporal g(EdicionImg());
  const auto base = ochofix::DiscoD64({{"MY GAME", 0x82, kPrg}});
  const size_t b0 = size_t(SectorC64(1, 0)) * 256, b1 = size_t(SectorC64(1, 10)) * 256,
               b2 = size_t(SectorC64(1, 20)) * 256;
  ASSERT_EQ(base[b0], 1);
  ASSERT_EQ(base[b0 + 1], 10);
  ASSERT_EQ(base[b1 + 1], 20);
  const std::string n = "\"my game PRG\"";
  const struct {
    size_t Pos;
    uint8_t Valor;
    std::string Error;
  } casos[] = {
      {b2 + 1, 0, "C64: el último bloque de " + n + " no es válido"},
      {b2 + 1, 1, "C64: el último bloque de " + n + " no es válido"},
      {b1 + 1, 21, "C64: la cadena de bloques de " + n + " sale del disco"},  // track 1 has 21
      {b0, 0x29, "C64: la cadena de bloques de " + n + " sale del disco"},    // track 41
      {b1 + 1, 0, "C64: la cadena de bloques de " + n + " forma un bucle"},   // back to 1/0
      {Entrada(0) + 4, 30, "C64: la cadena de bloques de " + n + " sale del disco"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Error);
    auto img = base;
    img[k.Pos] = k.Valor;
    auto a = Abre(img);
    ASSERT_NE(a->S, nullptr);
    EXPECT_EQ(Error([&] { Contenido((*a)[0]); }), k.Error);
  }
  // A directory chain that comes back to its first block: the partition shows the error.
  auto img = base;
  img[size_t(SectorC64(18, 1)) * 256] = 18;
  img[size_t(SectorC64(18, 1)) * 256 + 1] = 1;
  auto a = Abre(img);
  auto* no = dynamic_cast<TSis_No*>(a->D->Particiones[0].get());
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(no->Error(), "C64: la cadena de bloques de \"$\" forma un bucle");
  // One that runs on over track 1, past the 18 blocks the directory track holds.
  img = base;
  img[size_t(SectorC64(18, 1)) * 256] = 1;
  img[size_t(SectorC64(18, 1)) * 256 + 1] = 0;
  for (int s = 0; s < 20; ++s) {
    img[size_t(SectorC64(1, s)) * 256] = 1;
    img[size_t(SectorC64(1, s)) * 256 + 1] = uint8_t(s + 1);
  }
  a = Abre(img);
  no = dynamic_cast<TSis_No*>(a->D->Particiones[0].get());
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(no->Error(), "C64: el directorio tiene más bloques que la pista 18");
}

TEST(C64, SoloConSectoresDe256YLaMarcaDelBAM) {
  TEdicionTemporal g(EdicionImg());
  const auto base = ochofix::DiscoD64({{"MY GAME", 0x82, kPrg}});
  // Known by content, whatever sectors the name gives the image.
  EXPECT_NE(Abre(base, "d.img")->S, nullptr);
  for (size_t off : {0, 1, 2, 3}) {
    auto img = base;
    img[size_t(SectorC64(18, 0)) * 256 + off] ^= 0x40;
    EXPECT_EQ(Abre(img)->S, nullptr) << off;
  }
}

TEST(C64, LineaDeOrdenes) {
  TCarpeta c;
  apoyo::EscribeFichero(c / "d.d64", ochofix::DiscoD64({{"MY GAME", 0x82, kPrg}}));
  ochofix::LsYExtrae(c, "d.d64", "1", "f 572 -          -        1:my game PRG\n", "my game.PRG",
                     kPrg);
  auto r = apoyo::Ejecuta({"cat", c / "d.d64", "1:my game PRG"});
  EXPECT_EQ(std::vector<uint8_t>(r.Salida.begin(), r.Salida.end()), kPrg) << r.Errores;
}

}  // namespace
