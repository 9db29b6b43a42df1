// Real block devices through loop devices (as root): formats opened on a device, the
// chooser's rows, disk copies byte for byte, read-only and busy devices.
#include <gtest/gtest.h>

#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "hardware/discos.h"
#include "hardware/dispositivo_bloques.h"
#include "tests/hardware/apoyo_loop.h"
#include "tests/support/apoyo.h"
#include "tests/support/ql_fixture.h"

namespace {

using apoyo::Ejecuta;
using apoyo::LeeFichero;
using apoyo::TCarpeta;

TEST(Dispositivo, LoQueNoEsUnDiscoSeRechaza) {
  for (const char* p : {"/dev/null", "/etc/hostname"})
    EXPECT_THROW(TIm_HardWin{p}, ESistema) << p;  // no geometry
  try {
    TIm_HardWin h("/dev/no-such-disk");
    FAIL();
  } catch (const EImagen& e) {
    EXPECT_STREQ(e.what(), "No se puede acceder al hardware");
  }
  TEdicionTemporal g(EdicionImgQLEn());  // a device name that climbs out of /dev is no device
  EXPECT_THROW(AbreDispositivo("../etc/hostname"), ESistema);
}

TEST(Dispositivo, FatYQubideSobreUnDisco) {
  if (!apoyo::Existe("mkfs.fat") || !apoyo::Existe("mcopy"))
    GTEST_SKIP() << "dosfstools/mtools missing";
  TCarpeta c;
  const std::string f = c / "fat.img";
  ASSERT_EQ(apoyo::Shell("truncate -s 8M '" + f + "' && mkfs.fat '" + f +
                         "' >/dev/null && echo hola > '" + c / "h.txt" + "' && mcopy -i '" + f +
                         "' '" + c / "h.txt" + "' ::HOLA.TXT")
                .Codigo,
            0);
  {
    TLoop l(f);
    LOOP_O_SALTA(l);
    auto r = Ejecuta({"ls", l.Dev});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_NE(r.Salida.find("1:HOLA.TXT"), std::string::npos) << r.Salida;
    EXPECT_EQ(Ejecuta({"cat", l.Dev, "1:HOLA.TXT"}).Salida, "hola\n");
    r = Ejecuta({"info", l.Dev});
    EXPECT_NE(r.Salida.find("Tipo=Linux block device\n"), std::string::npos) << r.Salida;
    apoyo::EscribeFichero(c / "NUEVO.TXT", Patron(5000, 1));
    r = Ejecuta({"insert", l.Dev, "1", c / "NUEVO.TXT"});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
  }
  // What was written through the device is in the file system, as mtools reads it.
  auto r = apoyo::Shell("mtype -i '" + f + "' ::NUEVO.TXT | cmp - '" + c / "NUEVO.TXT" + "'");
  EXPECT_EQ(r.Codigo, 0) << r.Salida << r.Errores;

  // ISO 9660 on a read-only device of 2048-byte sectors, as an optical drive is.
  if (apoyo::Existe("genisoimage")) {
    std::filesystem::create_directories(c / "arbol/d");
    apoyo::EscribeFichero(c / "arbol/d/HOLA.TXT", {'c', 'd'});
    ASSERT_EQ(
        apoyo::Shell("genisoimage -quiet -J -o '" + c / "t.iso" + "' '" + c / "arbol" + "'").Codigo,
        0);
    TLoop cd(c / "t.iso", true, 2048);
    r = Ejecuta({"cat", cd.Dev, "1:d/HOLA.TXT"});
    EXPECT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(r.Salida, "cd");
  }

  qlfix::TQubIDE v(300, 1, 3);
  v.Fichero(0, "DATA_x", std::vector<uint8_t>(700, 'q'));
  apoyo::EscribeFichero(c / "ql.img", qlfix::DiscoQL({{0, v.V, 0}}, 1, true));
  TLoop q(c / "ql.img");
  r = Ejecuta({"--edition", "img-ql", "cat", q.Dev, "1:DATA_x"});
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(r.Salida, std::string(700, 'q'));
}

TEST(Dispositivo, CopiasIdenticasYFilasDelElegidor) {
  TCarpeta c;
  const auto datos = Patron(1 << 20, 2);
  apoyo::EscribeFichero(c / "disco", datos);
  TLoop l(c / "disco");
  LOOP_O_SALTA(l);

  // The chooser's row, queried read-only.
  TEdicionTemporal g(EdicionImgQL());
  bool visto = false;
  for (auto& gr : GruposDiscos())
    for (auto& f : gr.Filas)
      if (f.Nombre == l.Nombre()) {
        visto = true;
        EXPECT_EQ(f.LBA, "2.048 (512)");
        EXPECT_EQ(f.Total, "1.024,00 KB");
        EXPECT_TRUE(f.Fisico);
      }
  EXPECT_TRUE(visto);
  auto r = Ejecuta({"devices", "--json"});
  EXPECT_NE(r.Salida.find("{\"name\": \"" + l.Nombre() +
                          "\", \"group\": \"Linux\", \"lba\": \"2.048 (512)\""),
            std::string::npos)
      << r.Salida;

  // Read disc into a larger file: the file becomes the disk's image.
  apoyo::EscribeFichero(c / "copia.img", std::vector<uint8_t>(3 << 20, 0x11));
  r = Ejecuta({"--overwrite", "read-disc", l.Dev, c / "copia.img"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_TRUE(LeeFichero(c / "copia.img") == datos);
  r = Ejecuta({"read-disc", l.Nombre(), c / "copia.img"});
  EXPECT_EQ(r.Codigo, 1);  // an existing file only with --overwrite
  // Write disc of another image, read back.
  const auto otra = Patron(1474560 / 2, 3);  // a 720 KB image: 1440 sectors
  apoyo::EscribeFichero(c / "otra.img", otra);
  r = Ejecuta({"write-disc", c / "otra.img", l.Dev, "--verify"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  auto ahora = LeeFichero(c / "disco");
  EXPECT_TRUE(std::equal(otra.begin(), otra.end(), ahora.begin()));
  EXPECT_TRUE(std::equal(ahora.begin() + long(otra.size()), ahora.end(),
                         datos.begin() + long(otra.size())));
}

TEST(Dispositivo, IdaYVueltaDe1GiB) {
  // A sparse gigabyte with data at its start, past its middle and in its last sector.
  TCarpeta c;
  const std::string f = c / "giga";
  ASSERT_EQ(apoyo::Shell("truncate -s 1G '" + f + "'").Codigo, 0);
  {
    std::FILE* o = std::fopen(f.c_str(), "r+b");
    ASSERT_TRUE(o);
    const std::pair<long, size_t> trozos[] = {
        {0L, 1 << 20}, {(600L << 20) + 512, 4608}, {(1L << 30) - 512, 512}};
    for (auto [pos, largo] : trozos) {
      const auto d = Patron(largo, uint8_t(pos >> 9));
      std::fseek(o, pos, SEEK_SET);
      std::fwrite(d.data(), 1, d.size(), o);
    }
    std::fclose(o);
  }
  TLoop l(f);
  LOOP_O_SALTA(l);
  auto r = Ejecuta({"read-disc", l.Dev, c / "copia.img"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(apoyo::Shell("cmp '" + f + "' '" + c / "copia.img" + "'").Codigo, 0);
  // Back onto a blank gigabyte.
  ASSERT_EQ(apoyo::Shell("truncate -s 1G '" + c / "blanco" + "'").Codigo, 0);
  TLoop b(c / "blanco");
  LOOP_O_SALTA(b);
  r = Ejecuta({"write-disc", c / "copia.img", b.Dev});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(apoyo::Shell("cmp '" + f + "' '" + c / "blanco" + "'").Codigo, 0);
}

TEST(Dispositivo, UnDiscoDeMasDe2A31Sectores) {
  TCarpeta c;
  ASSERT_EQ(apoyo::Shell("truncate -s 2T '" + c / "grande" + "'").Codigo, 0);
  TLoop l(c / "grande");
  LOOP_O_SALTA(l);
  TEdicionTemporal g(EdicionImgQLEn());
  const TFilaDisco f = ConsultaDisco(l.Nombre());
  EXPECT_EQ(f.NSects, int64_t(1) << 32);
  EXPECT_EQ(f.LBA, "4,294,967,296 (512)");
  EXPECT_EQ(f.Total, "2.00 TB");
}

TEST(Dispositivo, SoloLecturaYOcupado) {
  TCarpeta c;
  ASSERT_EQ(apoyo::Shell("truncate -s 4M '" + c / "d" + "'").Codigo, 0);
  apoyo::EscribeFichero(c / "a.img", std::vector<uint8_t>(1474560 / 2, 7));
  {
    TLoop ro(c / "d", true);
    LOOP_O_SALTA(ro);
    {
      TIm_HardWin h(ro.Dev);
      EXPECT_FALSE(h.RW());
      EXPECT_FALSE(h.Ocupado);
      EXPECT_EQ(h.NSects(), 8192);
    }
    auto r = Ejecuta({"write-disc", c / "a.img", ro.Dev});
    EXPECT_EQ(r.Codigo, 1);
    EXPECT_EQ(r.Errores, "sectorama: Imágen de sólo lectura\n");
  }
  // A device held by someone else (here: opened exclusively, as a mount holds it).
  TLoop l(c / "d");
  LOOP_O_SALTA(l);
  TIm_HardWin dueno(l.Dev);
  ASSERT_TRUE(dueno.RW());
  TIm_HardWin otro(l.Dev);
  EXPECT_FALSE(otro.RW());
  EXPECT_TRUE(otro.Ocupado);
  auto r = Ejecuta({"write-disc", c / "a.img", l.Dev});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("está en uso"), std::string::npos) << r.Errores;
}

}  // namespace
