// The image layer's own guards: no request reaches past an image's last sector, no host
// file changes size, no write passes through an image opened read-only, and a probe
// that meets a short image answers "not this format".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "core/edicion.h"
#include "core/imagen_raw.h"
#include "core/lector.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "images/semiraw.h"
#include "images/vhd.h"
#include "schemes/mbr.h"
#include "schemes/pc98.h"
#include "schemes/ql.h"
#include "tests/support/apoyo.h"

namespace {

// A dynamic VHD of 2 blocks of 4 KiB (16 sectors) on a geometry of 32 sectors: block 0
// allocated, block 1 free.
std::vector<uint8_t> Vhd() {
  std::vector<uint8_t> v(1536 + 512 + 512 + 4096, 0);
  std::memcpy(&v[0], "conectix", 8);
  lec::PonBe16(&v[56], 2);  // cylinders
  v[58] = 1;                // heads
  v[59] = 16;               // sectors per track
  lec::PonBe32(&v[60], 3);  // dynamic
  std::memcpy(&v[512], "cxsparse", 8);
  lec::PonBe32(&v[540], 2);
  lec::PonBe32(&v[544], 4096);
  lec::PonBe32(&v[1536], 4);  // block 0: bitmap at sector 4, data at 5
  lec::PonBe32(&v[1540], TIm_VHD::kLibre);
  return v;
}

// A semi-raw kind-E header: 80 cylinders, 2 heads, 18 sectors of 256 bytes (2880) behind
// 128 bytes of header, with the file cut after Sectores sectors and a few bytes more.
std::vector<uint8_t> SemiE(size_t Sectores) {
  std::vector<uint8_t> v(128 + Sectores * 256 + 10, 0x5A);
  v[0] = 'd', v[1] = 'k';
  lec::PonLe16(&v[2], 128);
  v[8] = 80;
  v[9] = 2;
  return v;
}

struct TImagenDeFichero {
  std::string Ruta;
  std::unique_ptr<TIm_Virtual> Im;
  uint64_t Tamano() const { return std::filesystem::file_size(Ruta); }
};

TImagenDeFichero Abre(const apoyo::TCarpeta& C, const char* Nombre, const std::vector<uint8_t>& D,
                      const CIm_Virtual& Clase) {
  TImagenDeFichero r{C / Nombre, nullptr};
  apoyo::EscribeFichero(r.Ruta, D);
  r.Im = TIm_Virtual::Create2(Clase, r.Ruta);
  return r;
}

void EsperaFuera(const std::function<void()>& F) {
  try {
    F();
    ADD_FAILURE() << "accepted";
  } catch (const EImagen& e) {
    EXPECT_NE(std::string(e.what()).find("fuera de la imagen"), std::string::npos) << e.what();
  }
}

}  // namespace

TEST(LimitesDeImagen, NadaMasAllaDelUltimoSectorYElFicheroNoCrece) {
  TEdicionTemporal ed(EdicionImg());
  apoyo::TCarpeta c;
  struct Caso {
    const char* Que;
    const char* Nombre;
    std::vector<uint8_t> Datos;
    const CIm_Virtual* Clase;
    int64_t Ultimo;  // the last sector that can be read
    bool Escribible;
  } casos[] = {
      // 10 whole sectors and part of another.
      {"cruda", "a.img", std::vector<uint8_t>(10 * 512 + 100, 1), &TIm_Raw::Clase, 9, true},
      // 112 sectors: a geometry of 4 heads x 17 counts 68, the file holds them all.
      {"cruda con cilindro incompleto", "b.img", std::vector<uint8_t>(112 * 512, 2),
       &TIm_Raw::Clase, 111, true},
      // The header claims 2880 sectors, the file holds 100 of them.
      {"semicruda cortada", "c.dsk", SemiE(100), &TIm_RawCab::Clase, 99, true},
      {"VHD", "d.vhd", Vhd(), &TIm_VHD::Clase, 31, false},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    auto f = Abre(c, k.Nombre, k.Datos, *k.Clase);
    TImagen& im = *f.Im;
    ASSERT_TRUE(im.RW());
    const uint64_t antes = f.Tamano();
    std::vector<uint8_t> b(4 * im.LongSector());
    im.LeeSectores(k.Ultimo, 1, b);
    std::fill(b.begin(), b.end(), 0xEE);
    EsperaFuera([&] { im.LeeSectores(k.Ultimo + 1, 1, b); });
    EsperaFuera([&] { im.LeeSectores(k.Ultimo - 1, 3, b); });
    EsperaFuera([&] { im.LeeSectores(INT64_MAX - 1, 2, b); });
    EXPECT_EQ(b[0], 0xEE) << "a refused read leaves the buffer alone";
    if (k.Escribible) im.EscribeSectores(k.Ultimo, 1, b);
    EsperaFuera([&] { im.EscribeSectores(k.Ultimo + 1, 1, b); });
    EsperaFuera([&] { im.EscribeSectores(k.Ultimo, 2, b); });
    EsperaFuera([&] { im.EscribeSectores(k.Ultimo + 1000000, 1, b); });
    f.Im.reset();
    EXPECT_EQ(f.Tamano(), antes);
  }
}

TEST(LimitesDeImagen, UnaGeometriaMayorQueElFicheroNoSeLeeMasAllaDeEl) {
  // A Dragon geometry record for 80 single-sided tracks in a file of 40: 1440 sectors of
  // 256 bytes claimed, 720 held.
  std::vector<uint8_t> d(184320, 0);
  const uint8_t reg[4] = {80, 18, uint8_t(~80), uint8_t(~18)};
  std::memcpy(&d[92412], reg, 4);
  TIm_Raw im(std::make_unique<TMemoryStream>(d, "x.dgn"));
  ASSERT_EQ(im.NSects(), 1440);
  std::vector<uint8_t> b(256);
  im.LeeSectores(719, 1, b);
  EsperaFuera([&] { im.LeeSectores(720, 1, b); });
}

TEST(LimitesDeImagen, SoloLecturaLoGuardaLaImagen) {
  TEdicionTemporal ed(EdicionImg());
  // A disk of 64 sectors with one FAT-typed partition at sector 8.
  std::vector<uint8_t> mbr(64 * 512, 0);
  mbr[446 + 4] = 0x83;
  lec::PonLe32(&mbr[446 + 8], 8);
  lec::PonLe32(&mbr[446 + 12], 56);
  lec::PonLe16(&mbr[510], 0xAA55);
  struct Caso {
    const char* Que;
    std::vector<uint8_t> Datos;
    const char* Nombre;
  } casos[] = {
      {"cruda", std::vector<uint8_t>(40 * 512, 3), "a.img"},
      {"VHD", Vhd(), "d.vhd"},
      {"partición de un MBR", mbr, "m.img"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(k.Datos, k.Nombre), false);
    ASSERT_FALSE(d->Hard->RW());
    ASSERT_FALSE(d->Particiones.empty());
    std::vector<uint8_t> b(512, 0x11);
    try {
      d->Particiones[0]->Particion().Escribe(0, 1, b);
      ADD_FAILURE() << "written through the scheme";
    } catch (const EImagen& e) {
      EXPECT_STREQ(e.what(), "Imágen de sólo lectura");
    }
    EXPECT_THROW(d->Hard->EscribeSectores(1, 1, b), EImagen);
    auto& m = static_cast<TIm_Virtual&>(*d->Hard).Flujo();
    std::vector<uint8_t> ahora(m.Size());
    m.ReadAt(0, ahora);
    EXPECT_EQ(ahora, k.Datos);
  }
}

TEST(LimitesDeImagen, LasSondasTomanUnaImagenCortaComoAjena) {
  // Tiny images, and tables that point past a short disk: every edition opens them to
  // its last-resort classes or to what the bytes that exist say, without an error.
  std::vector<std::vector<uint8_t>> datos;
  for (size_t n : {0, 1, 300, 511, 512, 513, 1024, 2047}) datos.emplace_back(n, 0);
  {
    std::vector<uint8_t> mbr(512, 0);  // one sector: an MBR whose extended chain is outside
    mbr[446 + 4] = 0x83;
    lec::PonLe32(&mbr[446 + 8], 1);
    mbr[462 + 4] = 0x05;
    lec::PonLe32(&mbr[462 + 8], 900);
    lec::PonLe16(&mbr[510], 0xAA55);
    datos.push_back(mbr);
    std::vector<uint8_t> pc98(512, 0);  // a PC-98 IPL sector with no table behind it
    pc98[0] = 0xEB;
    std::memcpy(&pc98[4], "IPL", 3);
    lec::PonLe16(&pc98[510], 0xAA55);
    datos.push_back(pc98);
    std::vector<uint8_t> ql(512, 0);  // a QL table whose partition is outside
    std::memcpy(ql.data(), "QLW1", 4);
    lec::PonBe16(&ql[28], 1);
    lec::PonBe16(&ql[48], 1);
    lec::PonBe16(&ql[50], 700);
    datos.push_back(ql);
  }
  for (const TEdicion* e : {&EdicionImg(), &EdicionImgQL(), &EdicionImgQLEn()}) {
    TEdicionTemporal g(*e);
    for (auto& v : datos) {
      SCOPED_TRACE(e->Nombre + " " + std::to_string(v.size()));
      std::unique_ptr<TDisco> d;
      ASSERT_NO_THROW(d = AbreFlujo(std::make_unique<TMemoryStream>(v, "x.img")));
      EXPECT_FALSE(d->Particiones.empty());
    }
  }
  // The probes themselves, asked directly.
  TIm_Raw vacia(std::make_unique<TMemoryStream>(std::vector<uint8_t>{}, "x.img"));
  EXPECT_FALSE(TPart_MBR::Detecta(vacia));
  EXPECT_FALSE(TPart_Pc98::Detecta(vacia));
  EXPECT_FALSE(TPart_QL::Detecta(vacia));
}
