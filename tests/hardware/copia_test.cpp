// Whole-disk copies on the stand-in device: byte-identical results, failed sectors
// through the question, the map of what was read, the target cut to size.
#include "hardware/copia.h"

#include <gtest/gtest.h>

#include "core/imagen_raw.h"
#include "core/registros.h"
#include "hardware/pregunta.h"
#include "tests/hardware/apoyo_loop.h"
#include "tests/support/apoyo.h"
#include "tests/support/dispositivo_falso.h"

namespace {

using apoyo::LeeFichero;
using apoyo::TCarpeta;

TEST(CopiaDisco, LeerDiscoIgnorandoDejaCerosMapaYTamano) {
  TCarpeta c;
  // This makes 6149 sectors, 0x300A00 bytes, which is also where the last range of the map ends.
  const auto datos = Patron(3 * 1024 * 1024 + 512 * 5, 1);  // not a whole number of runs
  apoyo::EscribeFichero(c / "disco", datos);
  // The target already exists and is longer than the disk, so a copy that only overwrote it would
  // leave 0x55 bytes at the end.
  apoyo::EscribeFichero(c / "destino.img", std::vector<uint8_t>(8 * 1024 * 1024, 0x55));
  TIm_Falso d(c / "disco");
  // Sectors 10 and 11 keep failing; 4000 fails once and then reads. With one question for each,
  // preguntas ends at 3.
  d.FallosLectura = {{10, TIm_Falso::kSiempre}, {11, TIm_Falso::kSiempre}, {4000, 1}};
  int preguntas = 0;
  // LeeDisco is not handed p, so p has to be built before the call and still be alive during it.
  TConPregunta p([&](const std::string& T) {
    ++preguntas;
    return T == "Error leyendo sector LBA 4000" ? TRespuestaSector::Reintentar
                                                : TRespuestaSector::Ignorar;
  });
  std::vector<std::pair<int64_t, int64_t>> avance;
  TAvanceCopia av{[&](int64_t H, int64_t T) { avance.push_back({H, T}); }};
  const TInformeCopia inf = LeeDisco(d, c / "destino.img", c / "destino.map", av);
  EXPECT_EQ(preguntas, 3);
  ASSERT_EQ(inf.Ignorados.size(), 2u);
  EXPECT_EQ(inf.Ignorados[0].LBA, 10);
  EXPECT_EQ(inf.Ignorados[1].LBA, 11);
  auto esperado = datos;
  std::fill_n(esperado.begin() + 10 * 512, 1024, 0);
  EXPECT_TRUE(LeeFichero(c / "destino.img") == esperado);  // the stale tail is gone
  ASSERT_FALSE(avance.empty());
  EXPECT_EQ(avance.back(), std::make_pair(int64_t(datos.size()), int64_t(datos.size())));
  // Progress may repeat a value but must not go back.
  for (size_t i = 1; i < avance.size(); ++i) EXPECT_LE(avance[i - 1].first, avance[i].first);
  auto m = LeeFichero(c / "destino.map");
  // The bad range starts at 10 * 512 = 0x1400 and is 2 * 512 = 0x400 long. Sector 4000 was read on
  // the retry, so it lies within the last "+" range and not in Ignorados.
  EXPECT_EQ(std::string(m.begin(), m.end()),
            "# Mapfile. Created by sectorama read-disc\n"
            "# current_pos  current_status  current_pass\n"
            "0x00000000     +               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00001400  +\n"
            "0x00001400  0x00000400  -\n"
            "0x00001800  0x002FF200  +\n");
}

TEST(CopiaDisco, LeerDiscoCanceladoDejaElMapaDeLoLeido) {
  TCarpeta c;
  apoyo::EscribeFichero(c / "disco", Patron(4 * 1024 * 1024, 2));
  TIm_Falso d(c / "disco");
  // Sector 5000 is at byte 0x271000, yet the map below stops at 0x200000: the whole run in which
  // the copy was cancelled stays "?", including the sectors before the bad one.
  d.FallosLectura = {{5000, TIm_Falso::kSiempre}};
  TConPregunta p([](const std::string&) { return TRespuestaSector::Cancelar; });
  try {
    LeeDisco(d, c / "x.img", c / "x.map", {});
    FAIL();
  } catch (const EDisco& e) {
    EXPECT_STREQ(e.what(), "Error leyendo sector LBA 5000");
  }
  // The map is read after the exception, so it has to be written on the way out of a cancelled
  // copy too. Its two ranges add up to the 4 MiB of the disk.
  auto m = LeeFichero(c / "x.map");
  EXPECT_EQ(std::string(m.begin(), m.end()),
            "# Mapfile. Created by sectorama read-disc\n"
            "# current_pos  current_status  current_pass\n"
            "0x00200000     ?               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00200000  +\n"
            "0x00200000  0x00200000  ?\n");
}

TEST(CopiaDisco, EscribirDiscoCompruebaElMedioYVerifica) {
  TCarpeta c;
  // The image has half the disk's 2880 sectors, and the seeds differ, so the untouched second half
  // can be told from copied data.
  const auto img = Patron(1440 * 512, 3);
  apoyo::EscribeFichero(c / "a.img", img);
  apoyo::EscribeFichero(c / "disco", Patron(2880 * 512, 4));
  auto fuente = AbreImagen(c / "a.img");
  {
    TIm_Falso d(c / "disco");
    TAvanceCopia av{[](int64_t H, int64_t T) { EXPECT_LE(H, T); }};
    EscribeDisco(*fuente->Hard, d, true, av);
  }
  auto r = LeeFichero(c / "disco");
  EXPECT_TRUE(std::equal(img.begin(), img.end(), r.begin()));
  EXPECT_EQ(r.size(), 2880u * 512);  // the device's tail stays
  const auto cola = Patron(2880 * 512, 4);
  EXPECT_TRUE(std::equal(r.begin() + long(img.size()), r.end(), cola.begin() + long(img.size())));

  // A smaller device, or one of another sector length: refused.
  apoyo::EscribeFichero(c / "chico", std::vector<uint8_t>(1000 * 512));
  TIm_Falso chico(c / "chico");
  // The inner catch checks the text and throws again, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          EscribeDisco(*fuente->Hard, chico, false, {});
        } catch (const EImagen& e) {
          EXPECT_STREQ(e.what(), "Medio físico no compatible");
          throw;
        }
      },
      EImagen);
  TIm_Falso otro(c / "disco");
  // The 10 is a power of two: 1440 sectors of 1024 bytes. The count matches the image's, so the
  // sector length alone is the reason to refuse.
  otro.PonGeometria(10, 1440);
  EXPECT_THROW(EscribeDisco(*fuente->Hard, otro, false, {}), EImagen);
}

TEST(CopiaDisco, EscribirUnaImagenCrudaCopiaTodoElFichero) {
  // 2048 sectors, which the raw image's geometry guess rounds down to 30 x 4 x 17.
  TCarpeta c;
  const auto img = Patron(1 << 20, 6);
  apoyo::EscribeFichero(c / "a.img", img);
  apoyo::EscribeFichero(c / "disco", std::vector<uint8_t>(1 << 20));
  auto fuente = AbreImagen(c / "a.img");
  // The guess gives 30 * 4 * 17 = 2040. A copy that trusted it would lose the last 8 sectors, 4096
  // bytes, hence the check on Bytes below.
  ASSERT_EQ(fuente->Hard->NSects(), 2040);
  TIm_Falso d(c / "disco");
  EXPECT_EQ(EscribeDisco(*fuente->Hard, d, true, {}).Bytes, 1 << 20);
  EXPECT_TRUE(LeeFichero(c / "disco") == img);
}

TEST(CopiaDisco, VerificarNombraElPrimerSectorDistinto) {
  TCarpeta c;
  const auto img = Patron(3000 * 512, 5);
  apoyo::EscribeFichero(c / "a.img", img);
  apoyo::EscribeFichero(c / "disco", std::vector<uint8_t>(3000 * 512));
  auto fuente = AbreImagen(c / "a.img");
  TIm_Falso d(c / "disco");
  // Both sectors keep their zeros because the answer is to ignore the failure. Verification then
  // compares the disk with the image and stops at the first difference, 2500, so 2600 does not
  // appear in the message.
  d.FallosEscritura = {{2500, TIm_Falso::kSiempre}, {2600, TIm_Falso::kSiempre}};
  TConPregunta p([](const std::string&) { return TRespuestaSector::Ignorar; });
  try {
    EscribeDisco(*fuente->Hard, d, true, {});
    FAIL();
  } catch (const EDisco& e) {
    EXPECT_STREQ(e.what(), "Verificación: el sector LBA 2500 del disco difiere de la imagen");
  }
  // The device's list survives the exception and holds both sectors, though the message names one.
  ASSERT_EQ(d.Ignorados.size(), 2u);
  EXPECT_EQ(d.Ignorados[1].LBA, 2600);
}

}  // namespace
