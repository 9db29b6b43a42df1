// The QL partition table and the byte exchange of PC copies.
#include <gtest/gtest.h>

#include "core/edicion.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "filesystems/qubide/qubide.h"
#include "schemes/ql.h"
#include "tests/support/imagen_prueba.h"
#include "tests/support/ql_apoyo.h"
#include "tests/support/ql_fixture.h"

using namespace qlfix;

namespace {

std::vector<uint8_t> DosParticiones(bool Intercambiado) {
  TQubIDE a(64, 1, 1), b(32, 1, 1);
  a.Fichero(0, "uno", {1, 2, 3});
  b.Fichero(0, "dos", {4, 5});
  // Entries 0 and 5: the second volume starts at unit 40 (unit = 2 sectors: sector 80).
  return DiscoQL({{0, a.V, 0}, {40, b.V, 5}}, 2, Intercambiado);
}

}  // namespace

TEST(QLScheme, ExchangedSignatureReadsBackInQLOrder) {
  auto d = DosParticiones(true);
  // As stored: every word exchanged ("LQ1W"); the hex was worked out by hand.
  EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 4),
            (std::vector<uint8_t>{0x4C, 0x51, 0x31, 0x57}));
  TEdicionTemporal g(EdicionImgQLEn());
  auto D = Abre(d);
  auto* ql = dynamic_cast<TPart_QL*>(D.get());
  ASSERT_NE(ql, nullptr);
  EXPECT_TRUE(ql->Flipando);
  ASSERT_EQ(D->Particiones.size(), 2u);
  EXPECT_EQ(SectorInicial(*D->Particiones[1]), 80);
  EXPECT_EQ(Arbol(D->Particiones[0]->Root()), (std::vector<std::string>{"uno:67"}));
  EXPECT_EQ(Arbol(D->Particiones[1]->Root()), (std::vector<std::string>{"dos:66"}));

  // A sector read through the scheme is as the QL wrote it; one written reaches the
  // image exchanged and the caller's buffer is unchanged.
  std::vector<uint8_t> s(512);
  D->Particiones[0]->Particion().Lee(0, 1, s);
  EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "QLW1");
  std::vector<uint8_t> w(512, 0);
  w[0] = 0x12, w[1] = 0x34, w[2] = 0x56;
  const auto copia = w;
  D->Particiones[1]->Particion().Escribe(3, 1, w);
  EXPECT_EQ(w, copia);
  const auto& img = Bytes(*D);
  EXPECT_EQ(img[83 * 512], 0x34);
  EXPECT_EQ(img[83 * 512 + 1], 0x12);
  EXPECT_EQ(img[83 * 512 + 2], 0x00);
  EXPECT_EQ(img[83 * 512 + 3], 0x56);

  TLineas p;
  D->LeerProps(p);
  EXPECT_NE(std::find(p.begin(), p.end(), "Partitions=QL"), p.end());
  // Numbered by their table slots (entries 0 and 5).
  EXPECT_NE(std::find(p.begin(), p.end(), "Partition 1="), p.end());
  EXPECT_NE(std::find(p.begin(), p.end(), "Partition 6="), p.end());
  EXPECT_NE(std::find(p.begin(), p.end(), "System=QubIDE"), p.end());
}

TEST(QLScheme, DetectionByEdition) {
  struct Caso {
    const TEdicion& Ed;
    bool Intercambiado;
    bool Byte38;  // a non-zero byte 38 as stored
    bool EsQL;
  };
  const Caso casos[] = {
      {EdicionImgQLEn(), false, false, true}, {EdicionImgQLEn(), true, false, true},
      {EdicionImgQLEn(), true, true, true},   {EdicionImgQL(), false, false, false},
      {EdicionImgQL(), true, false, true},    {EdicionImgQL(), true, true, false},
  };
  for (auto& c : casos) {
    auto d = DosParticiones(c.Intercambiado);
    if (c.Byte38) d[38] = 0x80;
    TEdicionTemporal g(c.Ed);
    auto D = Abre(d);
    EXPECT_EQ(dynamic_cast<TPart_QL*>(D.get()) != nullptr, c.EsQL)
        << c.Ed.Nombre << " exchanged=" << c.Intercambiado << " byte38=" << c.Byte38;
  }
  // The Spanish edition's property line.
  TEdicionTemporal g(EdicionImgQL());
  auto D = Abre(DosParticiones(true));
  TLineas p;
  D->LeerProps(p);
  EXPECT_NE(std::find(p.begin(), p.end(), "Esquema=QL"), p.end());
}

TEST(QLScheme, NotFiveHundredTwelveByteSectorsIsNeverQL) {
  TEdicionTemporal g(EdicionImgQLEn());
  auto d = DosParticiones(false);
  EXPECT_FALSE(
      TPart_QL::Detecta(*TIm_Prueba::DeSectores(std::make_unique<TMemoryStream>(d, "x.img"), 8)));
  EXPECT_TRUE(
      TPart_QL::Detecta(*TIm_Prueba::DeSectores(std::make_unique<TMemoryStream>(d, "x.img"), 9)));
}

TEST(QLScheme, StartZeroAndBrokenVolumeKeepsOthers) {
  TEdicionTemporal g(EdicionImgQLEn());
  TQubIDE a(64, 1, 1), b(32, 1, 1);
  b.V[33] = 0;  // sectors per block 0: that volume cannot open
  b.V[32] = 0;
  auto d = DiscoQL({{0, a.V, 0}, {40, b.V, 1}, {0, a.V, 2}}, 2);
  auto D = Abre(d);
  ASSERT_EQ(D->Particiones.size(), 3u);
  auto* no = dynamic_cast<TSis_No*>(D->Particiones[1].get());
  ASSERT_NE(no, nullptr);
  EXPECT_NE(no->Error().find("block size"), std::string::npos) << no->Error();
  // Start word 0: the partition starts at sector 0 of the disk.
  EXPECT_EQ(SectorInicial(*D->Particiones[0]), 0);
  EXPECT_NE(dynamic_cast<TSis_QubIDE*>(D->Particiones[0].get()), nullptr);
  // The same start again is the same volume: shown, not opened a second time.
  EXPECT_EQ(SectorInicial(*D->Particiones[2]), 0);
  auto* otra = dynamic_cast<TSis_No*>(D->Particiones[2].get());
  ASSERT_NE(otra, nullptr);
  EXPECT_EQ(otra->Error(), "overlaps partition 1");
}
