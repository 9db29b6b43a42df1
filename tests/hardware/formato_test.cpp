// The chooser's column texts and the formats they are built with.
#include <gtest/gtest.h>

#include "core/edicion.h"
#include "core/texto.h"
#include "editions/ediciones.h"
#include "hardware/discos.h"
#include "tests/support/apoyo.h"

namespace {

// Pins the exact texts that Formato and the chooser's column functions produce. Separators come
// from the edition in force, which each TEdicionTemporal switches until the end of its scope, so
// the same call gives 1.234,50 or 1,234.50.
TEST(Formato, HexadecimalConCerosYNumerosConDecimales) {
  TEdicionTemporal es(EdicionImgQL());
  // The precision is a minimum number of digits: 5 is padded to 05, but 0x12345 keeps all five
  // digits under %.4x.
  EXPECT_EQ(Formato("%.2x %.4x %x %.4x", 5, 0xAB, 0xABCDE, 0x12345), "05 00AB ABCDE 12345");
  // A value without a precision gets two decimals, and -0.04 rounded to one decimal loses its
  // minus sign.
  EXPECT_EQ(Formato("%n|%.2n|%.0n|%.1n", 1234.5, 1234567.891, 2.5e9, -0.04),
            "1.234,50|1.234.567,89|2.500.000.000|0,0");
  EXPECT_EQ(Formato("%n %.0n", 1234, 999.6), "1.234 1.000");  // integers keep no decimals
  TEdicionTemporal en(EdicionImgQLEn());
  EXPECT_EQ(Formato("%.2n|%n", 1234567.891, -1234.5), "1,234,567.89|-1,234.50");
}

TEST(Discos, ColumnasEnElFormatoDeCadaIdioma) {
  TEdicionTemporal es(EdicionImgQL());
  struct {
    double Bytes;
    const char* Texto;
  } casos[] = {
      {0, "0,00 B"},
      {1024, "1.024,00 B"},  // exactly 1024 stays in the smaller unit
      {1025, "1,00 KB"},
      {1048576, "1.024,00 KB"},
      {1536.0 * 1024 * 1024, "1,50 GB"},
      {2.0 * 1099511627776.0, "2,00 TB"},
      {3.0 * 1125899906842624.0, "3,00 PB"},
      {5000.0 * 1125899906842624.0, "5.000,00 PB"},  // no unit beyond
  };
  for (auto& c : casos) EXPECT_EQ(TextoTotal(c.Bytes), c.Texto) << c.Bytes;
  EXPECT_EQ(TextoLBA(3907029168, 512), "3.907.029.168 (512)");
  EXPECT_EQ(TextoCHS(243201, 255, 63), "243.201, 255, 63");
  TEdicionTemporal en(EdicionImgQLEn());
  EXPECT_EQ(TextoTotal(1048576), "1,024.00 KB");
  EXPECT_EQ(TextoLBA(int64_t(1) << 32, 4096), "4,294,967,296 (4096)");
}

}  // namespace
