// Semi-raw images: the six header kinds built byte by byte from their descriptions.
#include "images/semiraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/edicion.h"
#include "core/lector.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "tests/support/apoyo.h"

namespace {

// Every sector of the data area holds its number, so a read shows where it landed.
std::vector<uint8_t> Imagen(std::vector<uint8_t> Cab, size_t Offs, int L, size_t Sectores,
                            size_t Cola = 0) {
  // Brings the header to exactly Offs bytes, so it can also cut: with Offs 4 the 16 bytes from Cab
  // lose their last 12 and sector 0 starts at byte 4.
  Cab.resize(Offs, 0);
  for (size_t s = 0; s < Sectores; ++s) {
    // The filler carries the low six bits of the sector number (sector 3 is 0xC3, sector 6 is
    // 0xC6), so even a sector's last byte tells whose it is. The number then takes the first four
    // bytes.
    std::vector<uint8_t> b(size_t(1) << L, uint8_t(0xC0 | (s & 0x3F)));
    lec::PonLe32(b.data(), uint32_t(s));
    Cab.insert(Cab.end(), b.begin(), b.end());
  }
  Cab.resize(Cab.size() + Cola, 0);
  return Cab;
}

// Each field is a position and its bytes; gaps stay zero and the header grows past 16 bytes when a
// field needs it.
std::vector<uint8_t> Cab(std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> Campos) {
  std::vector<uint8_t> h(16, 0);
  for (auto& [pos, bytes] : Campos) {
    if (h.size() < pos + bytes.size()) h.resize(pos + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), h.begin() + long(pos));
  }
  return h;
}
std::vector<uint8_t> Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// strlen leaves the terminator out, so a header that needs its zero byte asks for it with Cero.
std::vector<uint8_t> Txt(const char* s, bool Cero = false) {
  std::vector<uint8_t> v(s, s + std::strlen(s));
  if (Cero) v.push_back(0);
  return v;
}

// The bytes of one image and what the class must report for it. Zero in Pistas, Caras and Sectores
// is the expected answer for kinds whose geometry stays unknown; NSects is still counted.
struct TCaso {
  const char* Que;
  std::vector<uint8_t> Datos;
  int64_t Offs;
  int32_t LSector, Pistas, Caras, Sectores;
  int64_t NSects;
};

std::vector<TCaso> Casos() {
  const auto a = Cab({{0, Txt("IM")}});
  auto ia = Imagen(a, 4608, 9, 10);
  // 4608 + 510. Set after Imagen has run, because the sector filler covers these bytes.
  ia[5118] = 0x55;  // the boot-sector mark at the end of sector 0
  ia[5119] = 0xAA;
  const auto b = Cab({{0, Txt("Image file of a diskette by THE DUPLICATOR", true)}});
  const auto c =
      Cab({{8, Le32(4096)}, {16, Le32(256)}, {20, Le32(16)}, {24, Le32(2)}, {28, Le32(3)}});
  // A length of 1000 is expected to open as 512-byte sectors (LSector 9), and 2 x 1 x 8 gives the
  // 16 sectors.
  const auto c2 =
      Cab({{8, Le32(4096)}, {16, Le32(1000)}, {20, Le32(8)}, {24, Le32(1)}, {28, Le32(2)}});
  // Neither the 100 bytes of header nor the 40 tracks stand in these bytes. The file length agrees
  // with both: 100 + 40 x 2 x 18 x 256 = 368740.
  const auto d = Cab({{0, {18, 2, 0x41, 1, 0}}});
  const auto e = Cab({{0, Txt("dk")}, {2, {64, 0}}, {8, {80, 2}}});
  // Byte 8 picks the sector length, 0 for 512 and 1 for 256; the next two are the header length,
  // low byte first: 0x012C is 300.
  const auto f0 = Cab({{0, Txt("RS-I")}, {8, {0, 0x2C, 0x01}}});
  const auto f1 = Cab({{0, Txt("RS-I")}, {8, {1, 0x20, 0x00}}});
  return {
      {"A", ia, 4608, 9, 0, 0, 0, 10},
      {"B", Imagen(b, 1536, 9, 8), 1536, 9, 0, 0, 0, 8},
      {"C", Imagen(c, 4096, 8, 96), 4096, 8, 3, 2, 16, 96},
      {"C, 1000 bytes por sector", Imagen(c2, 4096, 9, 16), 4096, 9, 2, 1, 8, 16},
      {"D", Imagen(d, 100, 8, 1440), 100, 8, 40, 2, 18, 1440},
      {"E", Imagen(e, 64, 8, 2880), 64, 8, 80, 2, 18, 2880},
      {"F de 512", Imagen(f0, 300, 9, 12), 300, 9, 0, 0, 0, 12},
      {"F de 256", Imagen(f1, 32, 8, 12), 32, 8, 0, 0, 0, 12},
  };
}

class Semicruda : public ::testing::Test {
 protected:
  TEdicionTemporal Ed{EdicionImg()};
};

}  // namespace

TEST_F(Semicruda, SeisClasesDeCabecera) {
  for (auto& k : Casos()) {
    SCOPED_TRACE(k.Que);
    TMemoryStream id(k.Datos);
    EXPECT_TRUE(TIm_RawCab::Detecta(id));
    // Opened with true because the test writes sectors further down.
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(k.Datos, "x.img"), true);
    auto* im = dynamic_cast<TIm_RawCab*>(d->Hard.get());
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->Offs, k.Offs);
    EXPECT_EQ(im->LSector(), k.LSector);
    EXPECT_EQ(im->NPistas(), k.Pistas);
    EXPECT_EQ(im->NCaras(), k.Caras);
    EXPECT_EQ(im->NSectores(), k.Sectores);
    EXPECT_EQ(im->NSects(), k.NSects);

    // Runs of sectors in one call, from Offs on.
    const size_t t = im->LongSector();
    std::vector<uint8_t> b(3 * t);
    im->LeeSectores(2, 3, b);
    for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(lec::Le32(&b[s * t]), s + 2);
    std::vector<uint8_t> w(2 * t, 0xEE);
    im->EscribeSectores(4, 2, w);
    auto& mem = dynamic_cast<TMemoryStream&>(im->Flujo()).Data;
    // The write covers sectors 4 and 5 only: the last byte of sector 3 and the first filler byte
    // of sector 6, just after its number, must survive.
    EXPECT_EQ(mem[size_t(k.Offs) + 4 * t - 1], 0xC3);
    EXPECT_EQ(mem[size_t(k.Offs) + 4 * t], 0xEE);
    EXPECT_EQ(mem[size_t(k.Offs) + 6 * t - 1], 0xEE);
    EXPECT_EQ(mem[size_t(k.Offs) + 6 * t + 4], 0xC6);

    TLineas l;
    im->LeerProps(l);
    EXPECT_EQ(l.front(), "Tipo=Imagen semicruda");
  }
}

// Each header misses one kind narrowly. Imagen pads with zeros, so the B text ends in a full stop
// to keep a zero from landing right after the name.
TEST_F(Semicruda, CabecerasQueNoSeReconocen) {
  struct Caso {
    const char* Que;
    std::vector<uint8_t> Datos;
  } casos[] = {
      {"IM sin 0x55 0xAA", Imagen(Cab({{0, Txt("IM")}}), 4608, 9, 4)},
      {"D con tamaño múltiplo de 256 + 4", Imagen(Cab({{0, {18, 1, 1, 1, 0}}}), 4, 8, 10)},
      {"C con un tamaño de sector imposible", Imagen(Cab({{8, Le32(4096)}}), 4096, 9, 2)},
      {"E con 41 cilindros", Imagen(Cab({{0, Txt("dk")}, {8, {41, 1}}}), 16, 8, 2)},
      {"B sin su byte cero",
       Imagen(Cab({{0, Txt("Image file of a diskette by THE DUPLICATOR.")}}), 1536, 9, 2)},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    TMemoryStream id(k.Datos);
    EXPECT_FALSE(TIm_RawCab::Detecta(id));
    // The image must still open, just not as this class.
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(k.Datos, "x.img"));
    EXPECT_EQ(dynamic_cast<TIm_RawCab*>(d->Hard.get()), nullptr);
  }
  // Chosen by hand, an "IM" header still gives 4608 bytes of header.
  TIm_RawCab im(std::make_unique<TMemoryStream>(Imagen(Cab({{0, Txt("IM")}}), 4608, 9, 4)));
  // The constructor is called without Detecta, so the missing 0x55 0xAA mark does not matter here.
  EXPECT_EQ(im.Offs, 4608);
  EXPECT_EQ(im.NSects(), 4);
  // A sector length that no disk has is refused with a message, not used.
  EXPECT_THROW(TIm_RawCab(std::make_unique<TMemoryStream>(
                   Imagen(Cab({{8, Le32(4096)}, {16, Le32(1 << 20)}}), 4096, 9, 2))),
               EImagen);
}

TEST_F(Semicruda, PorLaLineaDeOrdenes) {
  apoyo::TCarpeta c;
  const std::string img = c / "disco.dk";
  // Entry 5 is kind E; a case inserted before it in Casos would break this test and the last one.
  apoyo::EscribeFichero(img, Casos()[5].Datos);
  auto r = apoyo::Ejecuta({"info", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_NE(r.Salida.find("Tipo=Imagen semicruda\nPistas=80\nCaras=2\nSectores/Pista=18\n"
                          "Tamaño sector=256\n"),
            std::string::npos)
      << r.Salida;
}

// Not on the fixture, which would install EdicionImg. The same bytes open as TIm_RawCab there, so
// the edition alone makes the difference.
TEST(SemicrudaEdiciones, SoloEnLaEdicionGeneral) {
  TEdicionTemporal g(EdicionImgQL());
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(Casos()[5].Datos, "x.img"));
  EXPECT_EQ(dynamic_cast<TIm_RawCab*>(d->Hard.get()), nullptr);
}
