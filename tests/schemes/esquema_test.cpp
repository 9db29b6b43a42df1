// What every scheme of sector ranges shares: a transfer never leaves its partition, a
// file system learns its partition's length, and a record changes sector size.
#include "core/esquema.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "core/edicion.h"
#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "filesystems/fat/sistema_vfat.h"
#include "schemes/mbr.h"
#include "schemes/pc98.h"
#include "schemes/ql.h"
#include "tests/support/apoyo.h"
#include "tests/support/imagen_prueba.h"

namespace {

// A disk of 64 sectors with MBR partitions at 8 (10 sectors) and 18 (20 sectors).
std::vector<uint8_t> DosParticiones() {
  std::vector<uint8_t> d(64 * 512, 0);
  const uint32_t p[2][2] = {{8, 10}, {18, 20}};
  for (int i = 0; i < 2; ++i) {
    d[446 + 16 * i + 4] = 0xDA;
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
  const TVolumen& p1 = d->Particiones[0]->Particion();
  EXPECT_EQ(d->Particiones[0]->SectoresParticion(), 10);
  EXPECT_EQ(d->Particiones[1]->SectoresParticion(), 20);

  const auto antes = Bytes(*d);
  std::vector<uint8_t> b(3 * 512, 0x77);
  p1.Lee(9, 1, b);
  p1.Escribe(9, 1, b);
  for (auto [n, c] : {std::pair<int64_t, int32_t>{10, 1}, {9, 2}, {8, 3}, {INT64_MAX, 1}}) {
    SCOPED_TRACE(n);
    try {
      p1.Escribe(n, c, b);
      ADD_FAILURE() << "written";
    } catch (const EDisco& e) {
      EXPECT_NE(std::string(e.what()).find("fuera de la partición"), std::string::npos) << e.what();
    }
    EXPECT_THROW(p1.Lee(n, c, b), EDisco);
  }
  EXPECT_THROW(p1.Lee(-1, 1, b), EDisco);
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

TEST(Esquema, ElVolumenCuentaLosMismosBytesEnOtrosSectores) {
  // A disk of 64 KiB in 512-byte sectors; a partition of N sectors from LBA0, then seen
  // in sectors of 2^A bytes: the same first byte, whole sectors only.
  auto im = TIm_Prueba::DeSectores(
      std::make_unique<TMemoryStream>(std::vector<uint8_t>(65536), "v.img"), 9);
  const TVolumen disco(*im);
  struct Caso {
    int32_t A;
    int64_t LBA0, N;
    uint64_t Inicio;
    int64_t Sectores;
  } casos[] = {
      {11, 8, 16, 4096, 4},
      {11, 9, 16, 4608, 4},   // not on a 2048-byte boundary: the bytes stay where they are
      {12, 0, 7, 0, 0},       // less than one sector of the new size
      {11, 8, -1, 4096, 30},  // up to the disk's end
      {7, 8, 16, 4096, 64},   // smaller sectors than the medium's
  };
  for (auto& k : casos) {
    const TVolumen v = disco.Tramo(k.LBA0, k.N).EnSectoresDe(k.A);
    EXPECT_EQ(v.Inicio(), k.Inicio) << k.A << " " << k.LBA0;
    EXPECT_EQ(v.Sectores(), k.Sectores) << k.A << " " << k.LBA0;
  }
  EXPECT_EQ(im->LSector(), 9);  // nobody else's sectors changed
}

TEST(Esquema, UnaParticionQueSeSolapaNoSeAbre) {
  TEdicionTemporal g(EdicionImg());
  std::vector<uint8_t> d(512 * 512, 0);
  auto entrada = [&](size_t Sector, int i, uint8_t Tipo, uint32_t Inicio, uint32_t N) {
    uint8_t* e = &d[Sector * 512 + 446 + 16 * i];
    e[4] = Tipo;
    lec::PonLe32(e + 8, Inicio);
    lec::PonLe32(e + 12, N);
    lec::PonLe16(&d[Sector * 512 + 510], 0xAA55);
  };
  entrada(0, 0, 0xDA, 100, 50);  // 1: 100-149
  entrada(0, 1, 0xDA, 149, 10);  // 2: its last sector is 1's
  entrada(0, 2, 0x05, 40, 400);  // the extended partition holds the logical drives
  entrada(0, 3, 0xDA, 150, 10);  // 3: right after 1; 2, not opened, does not count
  entrada(40, 0, 0xDA, 70, 10);  // 4: 110-119, inside 1
  entrada(40, 1, 0x05, 300, 1);
  entrada(340, 0, 0xDA, 5, 10);  // 5: 345-354
  auto D = AbreFlujo(std::make_unique<TMemoryStream>(d, "d.img"));
  ASSERT_EQ(D->Particiones.size(), 5u);
  const char* esperado[] = {"", "se solapa con la partición 1", "", "se solapa con la partición 1",
                            ""};
  for (size_t i = 0; i < 5; ++i) {
    auto* no = dynamic_cast<TSis_No*>(D->Particiones[i].get());
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no->Error(), esperado[i]) << "partition " << i + 1;
  }
}

TEST(Esquema, CientosDeEntradasGPTDeUnMismoVolumenCuestanUnArbol) {
  for (const char* p : {"mkfs.fat", "mcopy"})
    if (!apoyo::Existe(p)) GTEST_SKIP() << p << " missing";
  TEdicionTemporal g(EdicionImg());
  apoyo::TCarpeta c;
  const std::string img = c / "d.img";
  // A FAT volume of 4 MiB at sector 2048 holding 300 files.
  std::string lista;
  for (int i = 0; i < 300; ++i) {
    const std::string f = c / ('f' + std::to_string(i) + ".txt");
    apoyo::EscribeFichero(f, {uint8_t(i)});
    lista += " '" + f + "'";
  }
  auto s = apoyo::Shell("truncate -s 5M '" + img + "' && mkfs.fat --offset 2048 '" + img +
                        "' 4096 >/dev/null && mcopy -i '" + img + "@@1048576'" + lista + " ::");
  ASSERT_EQ(s.Codigo, 0) << s.Errores;
  // 512 GPT entries, every one naming that volume.
  auto d = apoyo::LeeFichero(img);
  d[446 + 4] = 0xEE;
  lec::PonLe32(&d[446 + 8], 1);
  lec::PonLe16(&d[510], 0xAA55);
  std::memcpy(&d[512], "EFI PART", 8);
  lec::PonLe32(&d[512 + 72], 2);
  lec::PonLe32(&d[512 + 80], 512);
  lec::PonLe32(&d[512 + 84], 128);
  for (size_t i = 0; i < 512; ++i) {
    uint8_t* e = &d[1024 + 128 * i];
    e[0] = 0xA2;
    lec::PonLe32(e + 32, 2048);
    lec::PonLe32(e + 40, 2048 + 8191);
  }
  apoyo::EscribeFichero(img, d);

  const auto t0 = std::chrono::steady_clock::now();
  auto D = AbreImagen(img);
  const double seg = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(seg, 1.0);
  ASSERT_EQ(D->Particiones.size(), 512u);
  ASSERT_NE(dynamic_cast<TSis_VFAT*>(D->Particiones[0].get()), nullptr);
  EXPECT_EQ(D->Particiones[0]->Root().Hijos.size(), 300u);
  for (size_t i = 1; i < 512; ++i) {
    auto* no = dynamic_cast<TSis_No*>(D->Particiones[i].get());
    ASSERT_NE(no, nullptr) << i;
    EXPECT_EQ(no->Error(), "se solapa con la partición 1");
  }
}
