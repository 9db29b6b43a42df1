// What every scheme of sector ranges shares: a transfer never leaves its partition, a
// file system learns its partition's length, and a record changes sector size.
#include "core/esquema.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/edicion.h"
#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "schemes/mbr.h"
#include "schemes/pc98.h"
#include "schemes/ql.h"

namespace {

// A disk of 64 sectors with MBR partitions at 8 (10 sectors) and 18 (20 sectors).
std::vector<uint8_t> DosParticiones() {
  std::vector<uint8_t> d(64 * 512, 0);
  const uint32_t p[2][2] = {{8, 10}, {18, 20}};
  for (int i = 0; i < 2; ++i) {
    d[446 + 16 * i + 4] = 0x83;
    lec::PonLe32(&d[446 + 16 * i + 8], p[i][0]);
    lec::PonLe32(&d[446 + 16 * i + 12], p[i][1]);
  }
  lec::PonLe16(&d[510], 0xAA55);
  return d;
}

const std::vector<uint8_t>& Bytes(TDisco& D) {
  return static_cast<TMemoryStream&>(static_cast<TIm_Virtual&>(*D.Hard).Flujo()).Data;
}

}  // namespace

TEST(Esquema, UnaTransferenciaNoSaleDeSuParticion) {
  TEdicionTemporal g(EdicionImg());
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(DosParticiones(), "d.img"), true);
  ASSERT_NE(dynamic_cast<TPart_MBR*>(d.get()), nullptr);
  ASSERT_EQ(d->Particiones.size(), 2u);
  const TCallBack* p1 = d->Particiones[0]->Particion();
  EXPECT_EQ(d->Particiones[0]->SectoresParticion(), 10);
  EXPECT_EQ(d->Particiones[1]->SectoresParticion(), 20);

  const auto antes = Bytes(*d);
  std::vector<uint8_t> b(3 * 512, 0x77);
  d->LeeSectores(9, 1, b, p1);
  d->EscribeSectores(9, 1, b, p1);
  for (auto [n, c] : {std::pair<int64_t, int32_t>{10, 1}, {9, 2}, {8, 3}, {INT64_MAX, 1}}) {
    SCOPED_TRACE(n);
    try {
      d->EscribeSectores(n, c, b, p1);
      ADD_FAILURE() << "written";
    } catch (const EDisco& e) {
      EXPECT_NE(std::string(e.what()).find("fuera de la partición"), std::string::npos) << e.what();
    }
    EXPECT_THROW(d->LeeSectores(n, c, b, p1), EDisco);
  }
  EXPECT_THROW(d->LeeSectores(-1, 1, b, p1), EDisco);
  // Only the one sector that lies inside changed; partition 2 begins as it did.
  auto ahora = Bytes(*d);
  std::fill(ahora.begin() + 17 * 512, ahora.begin() + 18 * 512, 0);
  EXPECT_EQ(ahora, antes);
}

TEST(Esquema, ParticionesSinLongitudLleganALaSiguiente) {
  // Tables that give only starts (QL, PC-98): a partition reaches the next start, the
  // last one the disk's end.
  {
    SCOPED_TRACE("QL");
    TEdicionTemporal g(EdicionImgQLEn());
    std::vector<uint8_t> d(100 * 512, 0);
    std::memcpy(d.data(), "QLW1", 4);
    lec::PonBe16(&d[28], 10);  // unit: 10 sectors
    for (auto [i, u] : {std::pair<int, uint16_t>{0, 0}, {1, 6}, {2, 3}}) {
      lec::PonBe16(&d[48 + 4 * i], 1);
      lec::PonBe16(&d[50 + 4 * i], u);
    }
    auto D = AbreFlujo(std::make_unique<TMemoryStream>(d, "q.img"));
    ASSERT_NE(dynamic_cast<TPart_QL*>(D.get()), nullptr);
    ASSERT_EQ(D->Particiones.size(), 3u);
    EXPECT_EQ(D->Particiones[0]->SectoresParticion(), 30);
    EXPECT_EQ(D->Particiones[1]->SectoresParticion(), 40);
    EXPECT_EQ(D->Particiones[2]->SectoresParticion(), 30);
  }
  {
    SCOPED_TRACE("PC-98");
    TEdicionTemporal g(EdicionImg());
    std::vector<uint8_t> d(200 * 512, 0);
    d[0] = 0xEB;
    std::memcpy(&d[4], "IPL1", 4);
    lec::PonLe16(&d[510], 0xAA55);
    for (auto [i, s] : {std::pair<int, uint8_t>{0, 100}, {1, 20}}) {
      d[512 + 32 * i + 1] = 0x14;  // a null system: nothing to open
      d[512 + 32 * i + 8] = s;     // start sector, cylinder and head 0
    }
    auto D = AbreFlujo(std::make_unique<TMemoryStream>(d, "p.img"));
    ASSERT_NE(dynamic_cast<TPart_Pc98*>(D.get()), nullptr);
    ASSERT_EQ(D->Particiones.size(), 2u);
    EXPECT_EQ(D->Particiones[0]->SectoresParticion(), 100);
    EXPECT_EQ(D->Particiones[1]->SectoresParticion(), 80);
  }
}

TEST(Esquema, ElRegistroCambiaDeTamanoDeSector) {
  struct Caso {
    int32_t De, A;
    int64_t LBA0, N, LBA0Luego, NLuego;
  } casos[] = {
      {9, 11, 8, 16, 2, 4},
      {11, 9, 2, 4, 8, 16},
      {9, 11, 9, 16, 2, 4},  // a partial first sector rounds down, as does the end
      {9, 12, 0, 7, 0, 0},   // less than one sector of the new size
      {9, 11, 8, TCBParticion::kHastaElFinal, 2, TCBParticion::kHastaElFinal},
  };
  for (auto& k : casos) {
    TCBParticion p(k.LBA0, k.N);
    p.Reescala(k.De, k.A);
    EXPECT_EQ(p.LBA0, k.LBA0Luego) << k.De << ">" << k.A << " " << k.LBA0;
    EXPECT_EQ(p.NSects, k.NLuego) << k.De << ">" << k.A << " " << k.LBA0;
  }
}
