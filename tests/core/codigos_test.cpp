// The 8-bit code pages of core/codigos against the host's iconv, and both directions of
// each table.
#include "core/codigos.h"

#include <gtest/gtest.h>

#include "tests/support/apoyo.h"

namespace {

struct TPagina {
  const char* Iconv;
  char32_t (*De)(uint8_t);
  bool (*A)(char32_t, uint8_t&);
};
const TPagina kPaginas[] = {{"MACINTOSH", cod::DeMacRoman, cod::AMacRoman},
                            {"CP850", cod::De850, cod::A850}};

// The code points iconv gives for bytes 0x80-0xFF of code page Nombre.
std::vector<char32_t> SegunIconv(const std::string& Nombre) {
  apoyo::TCarpeta c;
  std::vector<uint8_t> b;
  for (int i = 0x80; i < 0x100; ++i) b.push_back(uint8_t(i));
  apoyo::EscribeFichero(c / "in", b);
  auto s =
      apoyo::Shell("iconv -f " + Nombre + " -t UTF-32BE '" + c / "in" + "' > '" + c / "out" + "'");
  EXPECT_EQ(s.Codigo, 0) << s.Errores;
  auto o = apoyo::LeeFichero(c / "out");
  std::vector<char32_t> r;
  for (size_t i = 0; i + 3 < o.size(); i += 4)
    r.push_back(char32_t(o[i] << 24 | o[i + 1] << 16 | o[i + 2] << 8 | o[i + 3]));
  return r;
}

}  // namespace

TEST(Codigos, PaginasDe8BitsComoIconv) {
  if (!apoyo::Existe("iconv")) GTEST_SKIP() << "iconv missing";
  for (auto& p : kPaginas) {
    SCOPED_TRACE(p.Iconv);
    const auto esperado = SegunIconv(p.Iconv);
    ASSERT_EQ(esperado.size(), 128u);
    for (int i = 0; i < 128; ++i) {
      const uint8_t b = uint8_t(0x80 + i);
      // glibc's MACINTOSH keeps two older choices: U+0394 for the increment sign and a
      // private-use point for the maker's logo.
      if (std::string(p.Iconv) == "MACINTOSH" && (b == 0xC6 || b == 0xF0)) continue;
      EXPECT_EQ(uint32_t(p.De(b)), uint32_t(esperado[size_t(i)])) << "byte " << int(b);
    }
  }
}

TEST(Codigos, PaginasDe8BitsIdaYVuelta) {
  // A few entries known by heart, so a wrong table shows without iconv too.
  EXPECT_EQ(cod::DeMacRoman(0x8A), U'ä');
  EXPECT_EQ(cod::DeMacRoman(0xDB), U'€');
  EXPECT_EQ(cod::DeMacRoman(0xC6), U'∆');
  EXPECT_EQ(cod::DeMacRoman(0xF0), char32_t(0xF8FF));
  EXPECT_EQ(cod::De850(0x81), U'ü');
  EXPECT_EQ(cod::De850(0x9E), U'×');
  EXPECT_EQ(cod::De850(0xD5), U'ı');
  EXPECT_EQ(cod::De850(0x41), U'A');
  for (auto& p : kPaginas) {
    SCOPED_TRACE(p.Iconv);
    for (int i = 0; i < 256; ++i) {
      uint8_t b = 0;
      ASSERT_TRUE(p.A(p.De(uint8_t(i)), b)) << i;
      EXPECT_EQ(b, i);
    }
    uint8_t b = 0x55;
    EXPECT_FALSE(p.A(U'Ж', b));
    EXPECT_FALSE(p.A(char32_t(0x1F600), b));
  }
}
