// The checked reader: reads at a position and at an advancing cursor, and the format's
// own error on every overrun.
#include "core/lector.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
const uint8_t kDatos[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
}

TEST(Lector, CursorQueAvanza) {
  lec::TLector<EDisco> l(kDatos, "tabla dañada");
  EXPECT_EQ(l.U8(), 0x01);
  EXPECT_EQ(l.Le16(), 0x0302);
  EXPECT_EQ(l.Be16(), 0x0405);
  EXPECT_EQ(l.Posicion(), 5u);
  l.Salta(1);
  EXPECT_EQ(l.Be32(), 0x0708090Au);
  EXPECT_EQ(l.Quedan(), 1u);
  l.Ve(0);
  EXPECT_EQ(l.Le64(), 0x0807060504030201u);
  l.Ve(3);
  EXPECT_EQ(l.Be64(), 0x0405060708090A0Bu);
  l.Ve(2);
  EXPECT_EQ(l.Le32(), 0x06050403u);
  auto b = l.Bytes(2);
  EXPECT_EQ(b[0], 0x07);
  EXPECT_EQ(l.Posicion(), 8u);
  // A reader of its own over the next bytes, with the same error.
  auto s = l.Sub(3);
  EXPECT_EQ(s.Tamano(), 3u);
  EXPECT_EQ(s.U8(2), 0x0B);
  EXPECT_EQ(l.Quedan(), 0u);
  // Positional reads do not move the cursor.
  l.Ve(1);
  EXPECT_EQ(l.Be16(9), 0x0A0B);
  EXPECT_EQ(l.Posicion(), 1u);
  EXPECT_TRUE(l.Es(2, "\x03\x04"));
  EXPECT_FALSE(l.Es(10, "\x0B\x0C"));  // too short: just not there
}

TEST(Lector, CadaDesbordamientoDaElErrorDelFormato) {
  using L = lec::TLector<EImagen>;
  const std::function<void(L&)> lecturas[] = {
      [](L& l) { l.Ve(10), l.Le16(); }, [](L& l) { l.Ve(8), l.Le32(); },
      [](L& l) { l.Ve(4), l.Le64(); },  [](L& l) { l.Ve(10), l.Be16(); },
      [](L& l) { l.Ve(8), l.Be32(); },  [](L& l) { l.Ve(4), l.Be64(); },
      [](L& l) { l.Ve(11), l.U8(); },   [](L& l) { l.Ve(5), l.Bytes(7); },
      [](L& l) { l.Salta(12); },        [](L& l) { l.Ve(12); },
      [](L& l) { l.Sub(12); },          [](L& l) { l.Bytes(UINT64_MAX); },
      [](L& l) { l.Le32(UINT64_MAX); }, [](L& l) { l.Trozo(1, UINT64_MAX); },
      [](L& l) { l.Sub(4, 8); },        [](L& l) { l.Cadena(11, 1); },
  };
  int i = 0;
  for (auto& f : lecturas) {
    L l(kDatos, "imagen corta");
    try {
      f(l);
      ADD_FAILURE() << "read " << i;
    } catch (const EImagen& e) {
      EXPECT_STREQ(e.what(), "imagen corta");
    }
    ++i;
  }
  // A read that throws leaves the cursor where it was.
  L l(kDatos, "imagen corta");
  l.Ve(9);
  EXPECT_THROW(l.Le32(), EImagen);
  EXPECT_EQ(l.Posicion(), 9u);
  EXPECT_EQ(l.Le16(), 0x0B0A);
}
