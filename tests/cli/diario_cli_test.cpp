// The command line killed (SIGKILL, nothing unwound) at every write it makes, to the
// image or to its journal: the next opening for writing rolls back, and the volume is
// the one before the command or the one after it, with fsck.fat clean of everything.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "tests/filesystems/fat/fat_apoyo.h"

namespace {

using fatprueba::Q;

TEST(DiarioCli, MatadoEnCadaEscrituraSeDeshaceAlAbrir) {
  FAT_NECESITA_HERRAMIENTAS();
  TEdicionTemporal ed{EdicionImg()};
  apoyo::TCarpeta c;
  const std::string img = c / "f.img", h = c / "tree";
  fatprueba::Formatea(img, 16, 4096, "-s 1 -r 64");
  std::filesystem::create_directories(h + "/sub folder");
  for (int i = 0; i < 6; ++i)
    apoyo::EscribeFichero(h + "/a file with a long name " + std::to_string(i) + ".txt",
                          std::vector<uint8_t>(size_t(700 + 900 * i), uint8_t(i)));
  apoyo::EscribeFichero(h + "/sub folder/inner.bin", std::vector<uint8_t>(3000, 7));
  ASSERT_EQ(fatprueba::M("mcopy -s -i " + Q(img) + " " + Q(h) + " ::/").Codigo, 0);
  // The command replaces every file of the tree (their clusters are freed and taken
  // again) and adds one.
  for (int i = 0; i < 6; ++i)
    apoyo::EscribeFichero(h + "/a file with a long name " + std::to_string(i) + ".txt",
                          std::vector<uint8_t>(size_t(2500 - 300 * i), uint8_t(0x40 + i)));
  apoyo::EscribeFichero(h + "/a new one.txt", std::vector<uint8_t>(5000, 3));
  const auto base = fatprueba::Lee(img);
  const auto antes = fatprueba::RutasMtools(img);
  const std::string orden = std::string("LD_PRELOAD=") + Q(SECTORAMA_MATA) +
                            " ASAN_OPTIONS=verify_asan_link_order=0 " + Q(SECTORAMA_CLI) +
                            " --overwrite insert -r " + Q(img) + " 1 " + Q(h);
  std::set<std::string> despues;
  for (int k = 0;; ++k) {
    apoyo::EscribeFichero(img, base);
    const auto r = apoyo::Shell("SECTORAMA_MATA_EN=" + std::to_string(k) + " " + orden);
    if (r.Codigo == 0) {
      despues = fatprueba::RutasMtools(img);
      EXPECT_NE(despues, antes);
      EXPECT_FALSE(std::filesystem::exists(img + "-journal"));
      EXPECT_GT(k, 5);
      break;
    }
    ASSERT_EQ(r.Codigo, 128 + 9) << "write " << k << ": " << r.Errores;
    { auto d = AbreImagen(img); }
    EXPECT_FALSE(std::filesystem::exists(img + "-journal")) << "write " << k;
    EXPECT_EQ(fatprueba::Fsck(img), "") << "killed at write " << k;
    EXPECT_EQ(fatprueba::RutasMtools(img), antes) << "killed at write " << k;
  }
}

}  // namespace
