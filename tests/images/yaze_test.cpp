// YAZE images: sector places for both versions, the header's bounds, and images that
// libdsk's dsktrans writes, compared with its raw output.
#include "images/yaze.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/registros.h"
#include "editions/ediciones.h"
#include "tests/support/apoyo.h"

namespace {

// Builds an image of a 128-byte header and Bytes bytes of data. The sectors per track go in low
// byte first at 32, and Psh, the sector size shift, at 47.
std::vector<uint8_t> Yaze(uint8_t Vers, uint8_t Psh, uint16_t SPT, size_t Bytes) {
  std::vector<uint8_t> f(128 + Bytes);
  std::memcpy(f.data(), "<CPM_Disk>", 10);
  f[16] = Vers;
  f[32] = uint8_t(SPT);
  f[33] = uint8_t(SPT >> 8);
  f[47] = Psh;
  // 7 * 256 is 0 modulo 256, so i * 7 alone would repeat every 256 bytes. Adding i >> 8 makes each
  // such block differ from the next, and a read from the wrong sector shows.
  for (size_t i = 128; i < f.size(); ++i) f[i] = uint8_t(i * 7 + (i >> 8));
  return f;
}

TEST(YAZE, SectoresPropiedadesYLimites) {
  // Sector 3 starts at 128 + 3 * the sector size: 128 + 3 * 128 = 512 and 128 + 3 * 512 = 1664.
  // The first row sets Psh to 2 and still expects 128-byte sectors, since version 0 takes no
  // notice of that byte.
  struct {
    uint8_t Vers, Psh;
    int LSector;
    uint64_t Sector3;  // byte offset of sector 3
  } casos[] = {{0, 2, 7, 512}, {1, 2, 9, 1664}, {1, 0, 7, 512}, {1, 3, 10, 128 + 3 * 1024}};
  for (auto& k : casos) {
    SCOPED_TRACE(int(k.Vers) * 10 + k.Psh);
    auto f = Yaze(k.Vers, k.Psh, 36, 8192);
    TMemoryStream probe(f);
    EXPECT_TRUE(TIm_YAZE::Detecta(probe));
    TIm_YAZE im(std::make_unique<TMemoryStream>(f));
    EXPECT_EQ(im.LSector(), k.LSector);
    // With 36 records, a Psh of 2 gives 36 >> 2 = 9 sectors. A Psh of 3 gives 4, the half sector
    // left over being dropped.
    EXPECT_EQ(im.NSectores(), 36 >> (k.LSector - 7));  // physical sectors, not records
    std::vector<uint8_t> b(im.LongSector());
    im.LeeSectores(3, 1, b);
    EXPECT_EQ(b, std::vector<uint8_t>(f.begin() + ptrdiff_t(k.Sector3),
                                      f.begin() + ptrdiff_t(k.Sector3 + b.size())));
    TLineas S;
    im.LeerProps(S);
    EXPECT_EQ(S, (TLineas{"Tipo=Imagen YAZE", "Pistas=0", "Caras=0",
                          "Sectores/Pista=" + std::to_string(36 >> (k.LSector - 7)),
                          "Tamaño sector=" + std::to_string(1 << k.LSector)}));
  }
  // A sector size beyond CP/M's, a header cut short, and reads past the end.
  auto grande = Yaze(1, 40, 36, 512);
  EXPECT_THROW(TIm_YAZE(std::make_unique<TMemoryStream>(grande)), EImagen);
  auto corta = Yaze(0, 0, 36, 0);
  // Sixty bytes still hold the signature and each field that Yaze fills in, the last at 47, so the
  // length alone is the reason to refuse.
  corta.resize(60);
  EXPECT_THROW(TIm_YAZE(std::make_unique<TMemoryStream>(corta)), EImagen);
  // The file's sectors are all there is: 256 bytes hold two.
  TIm_YAZE im(std::make_unique<TMemoryStream>(Yaze(0, 0, 26, 256)));
  EXPECT_EQ(im.NSects(), 2);
  std::vector<uint8_t> b(128 * 4);
  // Sector 1 exists, but a run of four from it ends past sector 2. A run that is only partly
  // inside is refused whole, while the next read, ending exactly at the last sector, passes.
  EXPECT_THROW(im.LeeSectores(1, 4, b), EImagen);
  im.LeeSectores(0, 2, b);
  // Longer than the header, so only the missing signature can turn it down.
  TMemoryStream otro(std::vector<uint8_t>(200, 0));
  EXPECT_FALSE(TIm_YAZE::Detecta(otro));
}

TEST(YAZE, RegistroYFicherosDeDsktrans) {
  EXPECT_EQ(EdicionImg().ListaImagenes[1].Clase, &TIm_YAZE::Clase);
  if (!apoyo::Existe("dsktrans")) GTEST_SKIP() << "dsktrans (libdsk-utils) missing";
  apoyo::TCarpeta c;
  std::vector<uint8_t> crudo(184320);
  // 31 * 512 is 0 modulo 256, so without i >> 9 all the 512-byte sectors would be equal and a
  // wrong sector order would pass unseen.
  for (size_t i = 0; i < crudo.size(); ++i) crudo[i] = uint8_t(i * 31 + (i >> 9));
  apoyo::EscribeFichero(c / "d.raw", crudo);
  ASSERT_EQ(apoyo::Shell("cd '" + c.Ruta().string() +
                         "' && dsktrans -itype raw -format pcw180 -otype ydsk d.raw d.ydsk "
                         ">/dev/null 2>&1")
                .Codigo,
            0);
  auto fl = TFileStream::Abre(c / "d.ydsk", TModoFichero::LecturaEscrituraExcl);
  ASSERT_TRUE(fl);
  // Identification needs the stream, so it comes before the next line moves fl into the image.
  ASSERT_EQ(TIm_Virtual::Identifica(*fl), &TIm_YAZE::Clase);
  TIm_YAZE im(std::move(fl));
  ASSERT_EQ(im.LSector(), 9);
  std::vector<uint8_t> b(crudo.size());
  // 184320 / 512 = 360: the whole disk in one read, which must come out in the order of the raw
  // file.
  im.LeeSectores(0, 360, b);
  EXPECT_EQ(b, crudo);
}

// The sectors per track libdsk's dskid reports of the images its dskform writes.
TEST(YAZE, SectoresPorPistaComoDskid) {
  if (!apoyo::Existe("dskform") || !apoyo::Existe("dskid")) GTEST_SKIP() << "libdsk-utils missing";
  apoyo::TCarpeta c;
  for (const char* formato : {"ibm720", "pcw180"}) {
    SCOPED_TRACE(formato);
    const std::string img = c / (std::string(formato) + ".ydsk");
    ASSERT_EQ(apoyo::Shell("dskform -type ydsk -format " + std::string(formato) + " " +
                           apoyo::Cita(img) + " >/dev/null 2>&1")
                  .Codigo,
              0);
    // The pipe returns sed's exit code, not dskid's, so a failed dskid shows only as empty output.
    // sed ends its line with a newline, hence the one added in the comparison below.
    auto r = apoyo::Shell("dskid -type ydsk " + apoyo::Cita(img) +
                          " 2>/dev/null | sed -n 's/^ *Sectors: *//p'");
    ASSERT_FALSE(r.Salida.empty());
    auto fl = TFileStream::Abre(img, TModoFichero::LecturaCompartida);
    ASSERT_TRUE(fl);
    TIm_YAZE im(std::move(fl));
    EXPECT_EQ(std::to_string(im.NSectores()) + "\n", r.Salida);
  }
}

}  // namespace
