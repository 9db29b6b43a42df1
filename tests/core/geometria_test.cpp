// The raw image's geometry guess, as one table over sizes, names, content and editions.
#include <gtest/gtest.h>

#include <cstring>

#include "core/imagen_raw.h"
#include "editions/ediciones.h"
#include "tests/support/imagen_prueba.h"

namespace {

struct Caso {
  const char* Nombre;
  uint64_t Tamano;
  const char* Edicion;  // "" = every edition
  int64_t NSects;
  int32_t Pistas, Caras, Sectores, LSector;
  // Optional 4 bytes to place at an offset.
  uint64_t Pos = 0;
  const char* Bytes = nullptr;
};

const Caso kCasos[] = {
    {"disk.img", 737280, "", 1440, 80, 2, 9, 9},
    {"DISK.d64", 174848, "", 683, 0, 0, 0, 8},
    {"x.trd", 655360, "", 2560, 0, 0, 0, 8},
    {"x.xdf", 1261568, "", 1232, 77, 2, 8, 10},
    {"x.xdf", 1474560, "", 1440, 0, 0, 0, 10},
    {"x.img", 1261568, "", 2448, 36, 4, 17, 9},  // 2464 sectors, hard-disk split
    {"x.d64x", 174848, "", 340, 5, 4, 17, 9},    // longer extensions do not match
    {"x.img", 163840, "", 320, 40, 1, 8, 9},
    {"x.img", 184320, "", 360, 40, 1, 9, 9},
    {"x.img", 327680, "", 640, 40, 2, 8, 9},
    {"x.img", 368640, "", 720, 40, 2, 9, 9},
    {"x.img", 1228800, "", 2400, 80, 2, 15, 9},
    {"x.img", 1474560, "", 2880, 80, 2, 18, 9},
    {"x.img", 2949120, "", 5760, 80, 2, 36, 9},
    {"x.img", 161280, "img-ql-en", 630, 35, 1, 18, 8},
    {"x.img", 161280, "img-ql", 272, 4, 4, 17, 9},
    {"x.img", 161280, "img", 272, 4, 4, 17, 9},
    {"x.img", 100000ull * 512, "", 99960, 980, 6, 17, 9},
    {"x.img", 1000000ull * 512, "", 999936, 992, 16, 63, 9},
    {"x.img", 66059280ull * 512, "", 66059280, 65535, 16, 63, 9},
    {"x.img", 66059281ull * 512, "", 66059280, 16191, 16, 255, 9},
    {"x.img", 267382801ull * 512, "", 267382801, 0, 0, 0, 9},
    {"new.img", 0, "", 0, 0, 4, 17, 9},   // no tracks; the split still names heads
    {"x.img", 1000, "", 1, 0, 4, 17, 9},  // one whole sector and a partial one
    {"cd.iso", 70000, "", 34, 0, 0, 0, 11, 32769, "CD00"},
    {"cd.iso", 65536, "", 68, 1, 4, 17, 9, 32769, "CD00"},  // not longer than 64 KiB
    {"cd.iso", 70000, "", 136, 2, 4, 17, 9, 32769, "CD01"},
    // Dragon DOS geometry records with their complements.
    {"d.img", 184320, "", 720, 40, 1, 18, 8, 92412, "\x28\x12\xd7\xed"},
    {"d.img", 368640, "", 1440, 40, 2, 18, 8, 184572, "\x28\x24\xd7\xdb"},
    {"d.img", 737280, "", 2880, 80, 2, 18, 8, 184572, "\x50\x24\xaf\xdb"},
    {"d.img", 184320, "", 360, 40, 1, 9, 9, 92412, "\x28\x12\xd7\xee"},  // bad complement
    {"d.img", 184320, "", 360, 40, 1, 9, 9, 92412, "\x29\x12\xd6\xed"},  // 41 tracks
};

// A stream of Tamano bytes that holds only a few bytes of content, so that huge images
// cost nothing.
class TFlujoDisperso : public TStream {
 public:
  TFlujoDisperso(uint64_t Tamano, std::string Nombre)
      : Tamano_(Tamano), Nombre_(std::move(Nombre)) {}
  size_t ReadAt(uint64_t Pos, std::span<uint8_t> B) override {
    if (Pos >= Tamano_) return 0;
    size_t n = size_t(std::min<uint64_t>(B.size(), Tamano_ - Pos));
    for (size_t i = 0; i < n; ++i) {
      uint64_t p = Pos + i;
      B[i] = (p >= Marca && p < Marca + 4) ? uint8_t(Bytes[p - Marca]) : 0;
    }
    return n;
  }
  void WriteAt(uint64_t, std::span<const uint8_t>) override {}
  uint64_t Size() override { return Tamano_; }
  void SetSize(uint64_t) override {}
  std::string FileName() const override { return Nombre_; }
  uint64_t Marca = ~0ull;
  char Bytes[4] = {};

 private:
  uint64_t Tamano_;
  std::string Nombre_;
};

TEST(GeometriaRaw, TablaDeCasos) {
  for (const Caso& c : kCasos) {
    for (const char* ed : {"img", "img-ql", "img-ql-en"}) {
      if (*c.Edicion && std::strcmp(c.Edicion, ed) != 0) continue;
      TEdicionTemporal g(*EdicionPorNombre(ed));
      auto f = std::make_unique<TFlujoDisperso>(c.Tamano, std::string("/some/dir.x/") + c.Nombre);
      if (c.Bytes) {
        f->Marca = c.Pos;
        std::memcpy(f->Bytes, c.Bytes, 4);
      }
      TIm_Prueba im(std::move(f));
      SCOPED_TRACE(std::string(c.Nombre) + " " + std::to_string(c.Tamano) + " " + ed);
      EXPECT_EQ(im.NSects(), c.NSects);
      EXPECT_EQ(im.NPistas(), c.Pistas);
      EXPECT_EQ(im.NCaras(), c.Caras);
      EXPECT_EQ(im.NSectores(), c.Sectores);
      EXPECT_EQ(im.LSector(), c.LSector);
    }
  }
}

TEST(GeometriaRaw, LeeYEscribeSectores) {
  auto m = std::make_unique<TMemoryStream>(std::vector<uint8_t>(1000, 7), "a.img");
  TIm_Prueba im(std::move(m));
  im.PonRW(true);
  ASSERT_EQ(im.NSects(), 1);
  std::vector<uint8_t> b(1024, 0xEE);
  im.LeeSectores(0, 1, b);
  EXPECT_EQ(b[511], 7);
  EXPECT_EQ(b[512], 0xEE);
  // A buffer too small for the request is refused, not overrun.
  std::vector<uint8_t> corto(100);
  EXPECT_THROW(im.LeeSectores(0, 1, corto), EImagen);
  EXPECT_THROW(im.LeeSectores(-1, 1, b), EImagen);
}

}  // namespace
