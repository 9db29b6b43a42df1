// The virtual controller against libdsk: disks dskform makes are detected as they were
// formatted, and a disk our controller formats and writes reads back in dsktrans.
#include "hardware/bajo_nivel.h"
#include "tests/hardware/disquete_apoyo.h"

using namespace disquete;

namespace {

// Checks the virtual controller against an independent implementation, in both directions: dskform
// makes a disk that DetectaUnidad must recognise, and FormateaUnidad makes one that dsktrans must
// read. The file on disk is the meeting point, so a drive has to be detached before the tool opens
// it. Both tests are skipped unless the two tools are installed.
bool HayLibdsk() { return apoyo::Existe("dskform") && apoyo::Existe("dsktrans"); }

TEST(DisqueteLibdsk, DetectaLosFormatosDeDskform) {
  if (!HayLibdsk()) GTEST_SKIP() << "libdsk-utils (dskform, dsktrans) not installed";
  const struct {
    const char* Formato;
    TFMT Esperado;
  } casos[] = {{"pcw1440", {80, 2, 18, 2, 10, 62, 0, 64}},
               {"pcw720", {80, 2, 9, 2, 10, 62, 2, 64}},
               {"cpcdata", {40, 1, 9, 2, 10, 62, 2, 64}}};
  apoyo::TCarpeta c;
  for (auto& k : casos) {
    SCOPED_TRACE(k.Formato);
    const std::string f = c / (std::string(k.Formato) + ".dsk");
    ASSERT_EQ(apoyo::Shell("dskform -type edsk -format " + std::string(k.Formato) + " " + f +
                           " >/dev/null 2>&1")
                  .Codigo,
              0);
    fdc::AdjuntaVirtual(0, f);
    fdc::Comprueba();
    // Detection starts from the same values for each format, so nothing found in the previous
    // round carries over.
    FMTActual = kFMTInicial;
    EXPECT_EQ(DetectaUnidad(0), k.Esperado);
    fdc::SueltaVirtuales();
  }
  FMTActual = kFMTInicial;
}

TEST(DisqueteLibdsk, LoQueFormateamosYEscribimosLoLeeDsktrans) {
  if (!HayLibdsk()) GTEST_SKIP() << "libdsk-utils (dskform, dsktrans) not installed";
  TUnidad u(fdc::TDiscoVirtual{});
  FMTActual = {40, 1, 9, 2, 10, 0x52, 2, 64};
  FormateaUnidad(0, {});
  std::vector<uint8_t> datos(512 * 3);
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = uint8_t(i * 7);
  // With 9 sectors on the single side, sector 100 is cylinder 11, sector 2 (11 * 9 + 1).
  TIm_Hardware::Crea("FdRaw0")->EscribeSectores(100, 3, datos);
  // Detaching writes the disk back to its file, which dsktrans reads next.
  fdc::SueltaVirtuales();
  const std::string raw = u.Carpeta / "f.raw";
  ASSERT_EQ(
      apoyo::Shell("dsktrans -format pcw180 -otype raw " + u.Ruta + " " + raw + " >/dev/null 2>&1")
          .Codigo,
      0);
  // 40 * 9 * 512 = 184320 bytes, holding the format's filler wherever nothing was written.
  std::vector<uint8_t> esperado(184320, 0xF6);
  std::copy(datos.begin(), datos.end(), esperado.begin() + 100 * 512);
  EXPECT_TRUE(apoyo::LeeFichero(raw) == esperado);
}

}  // namespace
