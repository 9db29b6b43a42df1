// Amiga hard disks with a rigid disk block, built from the block layouts: each PART
// block's cylinders cut a volume that the Amiga file system opens and writes.
#include "schemes/rdb.h"

#include <gtest/gtest.h>

#include "core/edicion.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "filesystems/amiga/amiga.h"
#include "tests/support/amiga_fixture.h"
#include "tests/support/apoyo.h"
#include "tests/support/ochobits_apoyo.h"
#include "tests/support/ochobits_fixture.h"

namespace {

using ochofix::Contenido;
using ochofix::Relleno;

std::unique_ptr<TDisco> Abre(const std::vector<uint8_t>& Img) {
  return AbreFlujo(std::make_unique<TMemoryStream>(Img, "d.hdf"));
}

const std::vector<uint8_t> kUno = Relleno(5000, 1), kDos = Relleno(70000, 2);

std::vector<std::vector<uint8_t>> Volumenes() {
  return {adffix::DiscoADF({adffix::Fich("uno", kUno)}, 1, false, "Work"),
          adffix::DiscoADF({adffix::Dir("d"), adffix::Fich("d/dos", kDos)}, 0, true, "Data")};
}

TEST(RDB, ParticionesConSuSistema) {
  TEdicionTemporal g(EdicionImg());
  for (int rdsk : {0, 3}) {
    SCOPED_TRACE(rdsk);
    auto d = Abre(adffix::DiscoRDB(Volumenes(), {0x444F5301, 0x444F5300}, rdsk));
    auto* e = dynamic_cast<TPart_RDB*>(d.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->BloqueRDSK, rdsk);
    ASSERT_EQ(d->Particiones.size(), 2u);
    auto* a = dynamic_cast<TSis_Amiga*>(d->Particiones[0].get());
    auto* b = dynamic_cast<TSis_Amiga*>(d->Particiones[1].get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->Volumen().Numero, 1);
    EXPECT_EQ(b->Volumen().Numero, 2);
    EXPECT_EQ(a->Particion().Tipo, "DOS\\1");
    EXPECT_EQ(b->Particion().Tipo, "DOS\\0");
    // Cylinder 2 of 22 blocks; the second volume after the first's 80 cylinders.
    EXPECT_EQ(a->Particion().Inicio(), 44u * 512);
    EXPECT_EQ(b->Particion().Inicio(), (44u + 1760) * 512);
    EXPECT_EQ(b->Particion().Bytes(), 3520u * 512);
    EXPECT_EQ(a->Root().Nombre, "Work");
    EXPECT_EQ(Contenido(*a->BuscaRuta(a->Root(), "uno")), kUno);
    EXPECT_EQ(Contenido(*b->BuscaRuta(b->Root(), "d/dos")), kDos);
    TLineas l;
    d->LeerProps(l);
    EXPECT_EQ(l.back(), Formato("Bloque RDSK=%d", rdsk));
  }
}

TEST(RDB, TablasDanadas) {
  TEdicionTemporal g(EdicionImg());
  const auto img = adffix::DiscoRDB(Volumenes(), {0x444F5301, 0x444F5300});
  // The rigid disk block's checksum, or none in the first 16 blocks: not this scheme.
  auto x = img;
  x[100]++;
  EXPECT_EQ(dynamic_cast<TPart_RDB*>(Abre(x).get()), nullptr);
  EXPECT_FALSE(TPart_RDB::Motivo(*Abre(x)->Hard).empty());
  x = adffix::DiscoRDB(Volumenes(), {0x444F5301, 0x444F5300}, 16);
  EXPECT_EQ(dynamic_cast<TPart_RDB*>(Abre(x).get()), nullptr);

  // A chain back to its first partition, a partition block with a bad checksum, a
  // partition of another block size: the partitions before stay usable.
  const struct {
    size_t Pos;
    uint32_t Valor;
    size_t Particiones;
    bool Segunda;  // the second partition opens as Amiga
  } casos[] = {
      {2 * 512 + 16, 1, 2, true}, {2 * 512 + 200, 7, 1, false}, {2 * 512 + 132, 256, 2, false}};
  for (auto& k : casos) {
    SCOPED_TRACE(k.Pos);
    x = img;
    const size_t b = k.Pos / 512 * 512;
    for (int i = 0; i < 4; ++i) x[k.Pos + size_t(i)] = uint8_t(k.Valor >> (24 - 8 * i));
    if (k.Pos % 512 != 200) {
      // Resealed: only the field is wrong.
      uint32_t s = 0;
      for (size_t i = 0; i < 256; i += 4)
        if (i != 8)
          s += uint32_t(x[b + i]) << 24 | uint32_t(x[b + i + 1]) << 16 |
               uint32_t(x[b + i + 2]) << 8 | x[b + i + 3];
      const uint32_t c = uint32_t(0) - s;
      for (int i = 0; i < 4; ++i) x[b + 8 + size_t(i)] = uint8_t(c >> (24 - 8 * i));
    }
    auto d = Abre(x);
    ASSERT_NE(dynamic_cast<TPart_RDB*>(d.get()), nullptr);
    ASSERT_EQ(d->Particiones.size(), k.Particiones);
    EXPECT_NE(dynamic_cast<TSis_Amiga*>(d->Particiones[0].get()), nullptr);
    if (k.Particiones > 1) {
      EXPECT_EQ(dynamic_cast<TSis_Amiga*>(d->Particiones[1].get()) != nullptr, k.Segunda);
    }
  }
}

TEST(RDB, UnadfLeeLasMismasParticiones) {
  if (!apoyo::Existe("unadf")) GTEST_SKIP() << "unadf not installed";
  TEdicionTemporal g(EdicionImg());
  apoyo::TCarpeta c;
  const auto img = adffix::DiscoRDB(Volumenes(), {0x444F5301, 0x444F5300});
  // A file written into the second partition stays inside it.
  auto m = std::make_unique<TMemoryStream>(img, "d.hdf");
  TMemoryStream* medio = m.get();
  auto d = AbreFlujo(std::move(m), true);
  TSistema& s = *d->Particiones.at(1);
  TMemoryStream nuevo(kUno);
  s.BuscaRuta(s.Root(), "d")->EscribeEn(nuevo, "nuevo");
  for (size_t i = 0; i < (44 + 1760) * 512; ++i) ASSERT_EQ(medio->Data[i], img[i]) << i;
  apoyo::EscribeFichero(c / "d.hdf", medio->Data);
  auto n = apoyo::Shell("timeout 60 unadf -v 1 -p " + (c / "d.hdf") + " d/nuevo 2>/dev/null");
  EXPECT_EQ(n.Salida, std::string(kUno.begin(), kUno.end()));
  auto r = apoyo::Shell("timeout 60 unadf -v 1 -p " + (c / "d.hdf") + " d/dos 2>/dev/null");
  EXPECT_EQ(r.Codigo, 0);
  EXPECT_EQ(r.Salida, std::string(kDos.begin(), kDos.end()));
}

}  // namespace
