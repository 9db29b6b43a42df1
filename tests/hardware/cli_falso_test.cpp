// The command line's answers to a failed sector (nobody to ask): Cancel by default,
// naming the sector; --retries and --bad-sectors ignore; ignored sectors listed.
#include <gtest/gtest.h>

#include "tests/support/apoyo.h"

namespace {

using apoyo::TCarpeta;

apoyo::TSalidaProceso Falso(const std::string& Disco, const std::string& Fallos,
                            const std::string& Args) {
  return apoyo::Shell("SECTORAMA_FALSO='" + Disco + "' SECTORAMA_FALLOS='" + Fallos + "' '" +
                      SECTORAMA_CLI_FALSO + "' " + Args + " </dev/null");
}

TEST(CliSectores, CancelarReintentarIgnorar) {
  TCarpeta c;
  std::vector<uint8_t> d(1 << 20);
  for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i / 512 + 1);
  apoyo::EscribeFichero(c / "disco", d);
  const std::string img = c / "copia.img";
  struct {
    std::string Fallos, Opciones;
    int Codigo;
    std::string Errores;  // what standard error must hold
  } casos[] = {
      {"r700", "", 1, "sectorama: Error leyendo sector LBA 700\n"},
      {"r700x2", "--retries 1", 1, "sectorama: Error leyendo sector LBA 700\n"},
      {"r700x2", "--retries 2", 0, ""},
      {"r700,r701,r1500", "--overwrite --bad-sectors ignore", 0,
       "sectorama: 3 unreadable sectors ignored (read as zeros), LBA: 700 701 1500\n"},
  };
  for (auto& k : casos) {
    std::filesystem::remove(img);
    auto r = Falso(c / "disco", k.Fallos, k.Opciones + " read-disc falso '" + img + "'");
    EXPECT_EQ(r.Codigo, k.Codigo) << k.Fallos << " " << k.Opciones << r.Errores;
    EXPECT_EQ(r.Errores, k.Errores) << k.Fallos << " " << k.Opciones;
  }
  auto e = d;
  for (int s : {700, 701, 1500}) std::fill_n(e.begin() + s * 512, 512, 0);
  EXPECT_TRUE(apoyo::LeeFichero(img) == e);

  // Writing: the sector left unwritten is listed, and --verify finds it.
  // A 1.44 MB image: the raw image's sector count is its size.
  const std::vector<uint8_t> nuevo(1474560, 0xAA);
  apoyo::EscribeFichero(c / "nuevo.img", nuevo);
  apoyo::EscribeFichero(c / "disco", std::vector<uint8_t>(1474560));
  auto r = Falso(c / "disco", "w33", "write-disc '" + c / "nuevo.img" + "' falso");
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_EQ(r.Errores, "sectorama: Error escribiendo sector LBA 33\n");
  r = Falso(c / "disco", "w33",
            "--bad-sectors ignore write-disc '" + c / "nuevo.img" + "' falso --verify");
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_EQ(r.Errores,
            "sectorama: 1 unwritable sectors ignored (left unwritten), LBA: 33\n"
            "sectorama: Verificación: el sector LBA 33 del disco difiere de la imagen\n");
  r = Falso(c / "disco", "", "write-disc '" + c / "nuevo.img" + "' falso --verify");
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_TRUE(apoyo::LeeFichero(c / "disco") == nuevo);
}

}  // namespace
