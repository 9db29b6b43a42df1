// PC-98 partition tables built byte by byte, alone and inside a semi-raw hard-disk image
// whose header gives the geometry.
#include "schemes/pc98.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/disco_no.h"
#include "core/edicion.h"
#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "images/semiraw.h"
#include "tests/schemes/mbr_falso.h"
#include "tests/support/apoyo.h"
#include "tests/support/imagen_prueba.h"

namespace {

struct TEntradaPc98 {
  int Indice;
  uint8_t Sistema;
  uint16_t Cilindro;
  uint8_t Cabeza, Sector;
};

// A PC-98 disk of sectors of 2^L bytes: IPL sector 0, table from sector 1.
std::vector<uint8_t> Disco(int L, size_t Sectores, const std::vector<TEntradaPc98>& E) {
  const size_t t = size_t(1) << L;
  std::vector<uint8_t> d(Sectores * t, 0);
  d[0] = 0xEB;
  std::memcpy(&d[4], "IPL1", 4);
  lec::PonLe16(&d[t - 2], 0xAA55);
  for (auto& e : E) {
    uint8_t* p = &d[t + 32 * size_t(e.Indice)];
    p[0] = 0x80;  // boot byte, not looked at
    p[1] = e.Sistema;
    p[8] = e.Sector;
    p[9] = e.Cabeza;
    lec::PonLe16(p + 10, e.Cilindro);
    std::memcpy(p + 16, "MS-DOS 6.20     ", 16);
  }
  return d;
}

// The same disk behind a 4096-byte hard-disk image header with its geometry.
std::vector<uint8_t> ConCabecera(const std::vector<uint8_t>& D, uint32_t Caras, uint32_t Sectores,
                                 uint32_t Cilindros) {
  std::vector<uint8_t> h(4096 + D.size(), 0);
  lec::PonLe32(&h[8], 4096);
  lec::PonLe32(&h[12], uint32_t(D.size()));
  lec::PonLe32(&h[16], 512);
  lec::PonLe32(&h[20], Sectores);
  lec::PonLe32(&h[24], Caras);
  lec::PonLe32(&h[28], Cilindros);
  std::copy(D.begin(), D.end(), h.begin() + 4096);
  return h;
}

std::vector<int64_t> Inicios(const TDisco& D) {
  std::vector<int64_t> r;
  for (auto& p : D.Particiones) r.push_back(SectorInicial(*p));
  return r;
}

std::unique_ptr<TDisco> Abre(std::vector<uint8_t> D, const std::string& Nombre) {
  return AbreFlujo(std::make_unique<TMemoryStream>(std::move(D), Nombre));
}

class PC98 : public ::testing::Test {
 protected:
  TEdicionTemporal Ed{EdicionImg()};
};

}  // namespace

TEST_F(PC98, EnImagenDeDiscoDuroPorLaLineaDeOrdenes) {
  // 8 heads, 17 sectors per track, 20 cylinders.
  auto disco = Disco(9, 20 * 8 * 17,
                     {{0, 0xA1, 1, 0, 0},    // active FAT: 136
                      {1, 0x81, 2, 3, 5},    // active FAT with bit 0x80: (2*8+3)*17+5 = 328
                      {2, 0x65, 3, 0, 0},    // nothing
                      {3, 0x14, 4, 0, 0},    // unknown: null file system at 544
                      {5, 0x07, 5, 1, 2}});  // NTFS: (5*8+1)*17+2 = 699
  for (int64_t s : {136, 328, 544, 699}) std::memcpy(&disco[size_t(s) * 512], &s, sizeof s);
  apoyo::TCarpeta c;
  const std::string img = c / "pc98.hdi";
  apoyo::EscribeFichero(img, ConCabecera(disco, 8, 17, 20));

  {
    auto d = AbreImagen(img);
    ASSERT_NE(dynamic_cast<TPart_Pc98*>(d.get()), nullptr);
    ASSERT_NE(dynamic_cast<TIm_RawCab*>(d->Hard.get()), nullptr);
    EXPECT_EQ(Inicios(*d), (std::vector<int64_t>{136, 328, 544, 699}));
    EXPECT_TRUE(d->Hard->NombresShiftJIS());
    for (auto& p : d->Particiones) {
      std::vector<uint8_t> b(512);
      p->Particion().Lee(0, 1, b);
      int64_t v;
      std::memcpy(&v, b.data(), sizeof v);
      EXPECT_EQ(v, SectorInicial(*p));
    }
    // Writing is allowed and lands at the partition's place.
    std::vector<uint8_t> w(512, 0x5A);
    d->Particiones[0]->Particion().Escribe(1, 1, w);
  }
  EXPECT_EQ(apoyo::LeeFichero(img)[4096 + 137 * 512], 0x5A);

  auto r = apoyo::Ejecuta({"info", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_NE(r.Salida.find("Tipo=Imagen semicruda\nPistas=20\nCaras=8\nSectores/Pista=17\n"),
            std::string::npos)
      << r.Salida;
  EXPECT_NE(r.Salida.find("Particion 4="), std::string::npos);
  EXPECT_TRUE(r.Salida.ends_with("=Sistema\nEsquema=PC98\n")) << r.Salida;
}

TEST_F(PC98, TamanosDeSector) {
  {
    SCOPED_TRACE("sectores de 1024: la marca al final del sector, la tabla en el sector 1");
    auto d = Disco(10, 64, {{0, 0x11, 0, 0, 7}});
    EXPECT_EQ(lec::Le16(&d[1022]), 0xAA55);
    auto disco = Abre(d, "pc98.xdf");  // 1024-byte sectors, no geometry
    ASSERT_NE(dynamic_cast<TPart_Pc98*>(disco.get()), nullptr);
    EXPECT_EQ(Inicios(*disco), std::vector<int64_t>{7});
  }
  {
    SCOPED_TRACE("sectores de 256: la tabla ocupa los sectores 1 y 2");
    auto disco = Abre(Disco(8, 64, {{15, 0x21, 0, 0, 9}}), "pc98.d64");
    ASSERT_NE(dynamic_cast<TPart_Pc98*>(disco.get()), nullptr);
    EXPECT_EQ(Inicios(*disco), std::vector<int64_t>{9});
  }
}

TEST_F(PC98, DeteccionYTablasVacias) {
  struct Caso {
    const char* Que;
    void (*Estropea)(std::vector<uint8_t>&);
    bool Detectado;
  } casos[] = {
      {"bueno", [](std::vector<uint8_t>&) {}, true},
      {"salto E9", [](std::vector<uint8_t>& d) { d[0] = 0xE9; }, true},
      {"sin salto", [](std::vector<uint8_t>& d) { d[0] = 0x90; }, false},
      {"sin IPL", [](std::vector<uint8_t>& d) { d[5] = 'X'; }, false},
      {"sin 0xAA55", [](std::vector<uint8_t>& d) { d[510] = 0; }, false},
      {"todas las entradas vacías", [](std::vector<uint8_t>& d) { d[512 + 1] = 0; }, false},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    auto d = Disco(9, 64, {{0, 0x01, 0, 0, 3}});
    k.Estropea(d);
    auto disco = Abre(d, "pc98.img");
    EXPECT_EQ(dynamic_cast<TPart_Pc98*>(disco.get()) != nullptr, k.Detectado);
  }
  // A table whose only used entry is 0x80 is a PC-98 disk without partitions.
  auto disco = Abre(Disco(9, 64, {{4, 0x80, 1, 0, 0}}), "pc98.img");
  ASSERT_NE(dynamic_cast<TPart_Pc98*>(disco.get()), nullptr);
  ASSERT_EQ(disco->Particiones.size(), 1u);
  EXPECT_TRUE(disco->Particiones[0]->Particion().Entero());
  EXPECT_NE(dynamic_cast<TSis_No*>(disco->Particiones[0].get()), nullptr);
  EXPECT_FALSE(Abre(std::vector<uint8_t>(4096, 0), "x.img")->Hard->NombresShiftJIS());
}

TEST_F(PC98, GeometriaQueDesbordaNoEsUnaParticion) {
  // A header geometry so large that no start fits: the entry is left out, not wrapped.
  auto d = ConCabecera(Disco(9, 16, {{0, 0x01, 0xFFFF, 0xFF, 0xFF}, {1, 0x01, 0, 0, 2}}),
                       0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
  auto disco = Abre(d, "x.hdi");
  ASSERT_NE(dynamic_cast<TPart_Pc98*>(disco.get()), nullptr);
  EXPECT_EQ(Inicios(*disco), std::vector<int64_t>{2});
}

TEST(PC98Clases, PorByteDeSistema) {
  const TEdicion ed = EdicionConFalso("TSis_NTFS");
  TEdicionTemporal g(ed);
  // 0x81 (active FAT) is built as FAT directly: on a volume that is not FAT it fails to
  // open and says why. 0x07 is built directly as NTFS (not the stand-in the registry
  // has first) and fails the same way; 0x14 is null whatever it holds.
  auto d = Disco(9, 64, {{0, 0x81, 0, 0, 10}, {1, 0x07, 0, 0, 20}, {2, 0x14, 0, 0, 30}});
  std::memcpy(&d[20 * 512], "nada", 4);
  std::memcpy(&d[30 * 512], "FALSO", 5);
  auto disco = Abre(d, "pc98.img");
  ASSERT_EQ(disco->Particiones.size(), 3u);
  auto* fat = dynamic_cast<TSis_No*>(disco->Particiones[0].get());
  ASSERT_NE(fat, nullptr);
  EXPECT_FALSE(fat->Error().empty());
  auto* ntfs = dynamic_cast<TSis_No*>(disco->Particiones[1].get());
  ASSERT_NE(ntfs, nullptr);
  EXPECT_EQ(ntfs->Error(), "Sectores distintos de 512B (FS)");
  auto* nulo = dynamic_cast<TSis_No*>(disco->Particiones[2].get());
  ASSERT_NE(nulo, nullptr);
  EXPECT_TRUE(nulo->Error().empty());
}
