// A FAT floppy made by mkfs.fat and mtools, put on the virtual controller's drive
// sector by sector: listed, read, written and copied through the low-level image, and
// checked again by mtools on the disk read back.
#include "tests/hardware/disquete_apoyo.h"

using namespace disquete;

namespace {

// The tracks of a raw image of C x H x S sectors of 512 bytes at 500K.
fdc::TDiscoVirtual DeImagen(const std::vector<uint8_t>& Img, int C, int H, int S) {
  fdc::TDiscoVirtual d = Disco({C, H, S, 2, 2});
  for (int c = 0; c < C; ++c)
    for (int h = 0; h < H; ++h)
      for (int s = 0; s < S; ++s) {
        auto& v = d.Pista(c, h)->Sectores[size_t(s)].Datos;
        const size_t lba = (size_t(c) * H + h) * S + s;
        std::copy_n(Img.begin() + ptrdiff_t(lba * 512), 512, v.begin());
      }
  return d;
}

TEST(DisqueteFAT, ListaLeeEscribeYCopiaPorElControlador) {
  if (!apoyo::Existe("mkfs.fat") || !apoyo::Existe("mcopy"))
    GTEST_SKIP() << "mkfs.fat or mtools not installed (dosfstools, mtools)";
  apoyo::TCarpeta c;
  const std::string img = c / "f.img", hola = c / "HOLA.TXT";
  apoyo::EscribeFichero(hola, {'h', 'o', 'l', 'a', '\n'});
  ASSERT_EQ(apoyo::Shell("mkfs.fat -C " + img + " 1440 >/dev/null && mcopy -i " + img + " " + hola +
                         " ::HOLA.TXT")
                .Codigo,
            0);
  const std::string dsk = c / "f.dsk";
  apoyo::EscribeFichero(dsk, DeImagen(apoyo::LeeFichero(img), 80, 2, 18).Serializa());
  const std::vector<std::string> pre = {"--virtual-floppy", "A=" + dsk, "--floppy-format",
                                        "80x2x18x512,500K"};
  auto con = [&](std::vector<std::string> A) {
    A.insert(A.begin(), pre.begin(), pre.end());
    return apoyo::Ejecuta(A);
  };
  auto r = con({"ls", "/dev/FdRaw0"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_NE(r.Salida.find("HOLA.TXT"), std::string::npos) << r.Salida;
  r = con({"cat", "/dev/FdRaw0", "1:HOLA.TXT"});
  EXPECT_EQ(r.Salida, "hola\n");
  const std::string otro = c / "OTRO.TXT";
  apoyo::EscribeFichero(otro, std::vector<uint8_t>(3000, 'x'));
  r = con({"insert", "/dev/FdRaw0", "1", otro});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  const std::string copia = c / "copia.img";
  r = con({"read-disc", "FdRaw0", copia});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(apoyo::LeeFichero(copia).size(), 1474560u);
  r = apoyo::Shell("mtype -i " + copia + " ::OTRO.TXT");
  EXPECT_EQ(r.Salida, std::string(3000, 'x'));
  EXPECT_EQ(apoyo::Shell("fsck.fat -n " + copia + " >/dev/null").Codigo, 0);
}

}  // namespace
