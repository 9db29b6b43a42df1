// sectorama convert to raw: byte for byte what qemu-img makes of the same VHD, zeros
// left as holes, and an existing host file never replaced unasked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/apoyo.h"

namespace {

using apoyo::Ejecuta;

TEST(Convert, VhdToRawAsQemuImgMakesIt) {
  if (!apoyo::Existe("qemu-img")) GTEST_SKIP() << "qemu-utils not installed";
  apoyo::TCarpeta c;
  // 8 MiB: data, 4 MiB of zeros (whole unallocated VHD blocks), data near the end.
  std::vector<uint8_t> raw(8 << 20, 0);
  // Adding the sector number makes neighbouring sectors differ: sector k starts with k mod 256, so
  // a swapped or repeated sector is noticed.
  for (size_t i = 0; i < (3u << 20); ++i) raw[i] = uint8_t(i * 131 + (i >> 9));
  for (size_t i = (7u << 20); i < (7u << 20) + 100000; ++i) raw[i] = uint8_t(i ^ 0x5A);
  apoyo::EscribeFichero(c / "r.raw", raw);
  for (const char* sub : {"dynamic"}) {
    SCOPED_TRACE(sub);
    const std::string vhd = c / (std::string(sub) + ".vhd"), a = c / (std::string(sub) + ".a"),
                      b = c / (std::string(sub) + ".b");
    ASSERT_EQ(apoyo::Shell("qemu-img convert -f raw -O vpc -o subformat=" + std::string(sub) +
                           " '" + c / "r.raw" + "' '" + vhd + "'")
                  .Codigo,
              0);
    // Both tools read the same VHD, so a difference between the two outputs comes from the reading
    // or writing of this step.
    auto r = Ejecuta({"convert", vhd, a});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    ASSERT_EQ(apoyo::Shell("qemu-img convert -f vpc -O raw '" + vhd + "' '" + b + "'").Codigo, 0);
    const auto x = apoyo::LeeFichero(a);
    // EXPECT_TRUE over == keeps a failure from printing megabytes of bytes.
    EXPECT_TRUE(x == apoyo::LeeFichero(b)) << "differs from qemu-img's raw image";
    // qemu-img may round a VHD up to whole cylinders, so the result can be longer than the 8 MiB
    // put in; just the first 8 MiB are compared with the source.
    ASSERT_GE(x.size(), raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), x.begin()));
    struct stat st;
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes really allocated. The data takes about 3.1 MiB, so 6 MiB
    // leaves room for the host's block size, while a file without holes would take 8 MiB or more.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(6) << 20) << "the zeros were written out";
  }
}

TEST(Convert, RawCopyAndRefusals) {
  apoyo::TCarpeta c;
  std::vector<uint8_t> raw(1440 * 1024, 0);
  for (size_t i = 0; i < raw.size(); i += 7) raw[i] = uint8_t(i);
  apoyo::EscribeFichero(c / "f.img", raw);
  ASSERT_EQ(Ejecuta({"convert", c / "f.img", c / "g.img"}).Codigo, 0);
  EXPECT_EQ(apoyo::LeeFichero(c / "g.img"), raw);
  // A single byte 9 stands in for the user's file: a refused run must leave exactly that, and the
  // --overwrite run must replace it whole.
  apoyo::EscribeFichero(c / "g.img", {9});
  auto r = Ejecuta({"convert", c / "f.img", c / "g.img"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("--overwrite"), std::string::npos) << r.Errores;
  EXPECT_EQ(apoyo::LeeFichero(c / "g.img"), (std::vector<uint8_t>{9}));
  EXPECT_EQ(Ejecuta({"convert", c / "f.img", c / "g.img", "--overwrite"}).Codigo, 0);
  EXPECT_EQ(apoyo::LeeFichero(c / "g.img"), raw);
  EXPECT_EQ(Ejecuta({"convert", c / "f.img", c / "h.img", "--to", "vhd"}).Codigo, 2);
  // The target is refused as a usage error before the output file is created or, at the least,
  // without leaving it behind.
  EXPECT_FALSE(std::filesystem::exists(c / "h.img"));
}

}  // namespace
