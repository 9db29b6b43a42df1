// sectorama create for the floppy families, GPT disks and VHD containers: each opened
// empty by its own reader, clean for check, and accepted (or matched byte for byte) by
// the peer tool where one exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/apoyo.h"

namespace {

using apoyo::Ejecuta;
using apoyo::Shell;

std::string Q(const std::string& S) { return "'" + S + "'"; }

std::vector<uint8_t> Lee(const std::string& Ruta) { return apoyo::LeeFichero(Ruta); }

struct TFamilia {
  const char* Formato;
  const char* Etiqueta;
  const char* Sistema;  // as info names it
  uint64_t Bytes;
  const char* Edicion = "img";
};

const TFamilia kFamilias[] = {
    {"trdos-80", "BLANK", "Sistema=TR-DOS", 655360},
    {"trdos-40", "", "Sistema=TR-DOS", 327680},
    {"d64", "games,ab", "Sistema=C64", 174848},
    {"d64-40", "", "Sistema=C64", 196608},
    {"dragon-ss", "", "Sistema=Dragon DOS", 184320},
    {"dragon-ds", "", "Sistema=Dragon DOS", 368640},
    {"ql-dd", "WORK", "Sistema=Disco QL", 737280},
    {"ql-dd", "WORK", "Sistema=Disco QL", 737280, "img-ql"},
    {"ql-hd", "", "Sistema=Disco QL", 1474560},
    {"cpc-data", "", "Sistema=CP/M", 194816},
    {"cpc-system-edsk", "", "Sistema=CP/M", 194816},
    {"pcw-180k", "", "Sistema=CP/M", 194816},
    {"pcw-720k-edsk", "", "Sistema=CP/M", 778496},
    {"plus3", "", "Sistema=CP/M", 194816},
    {"gpt-fat", "", "Tipo=FAT16", 64 << 20},
};

void AbreVacia(const std::string& Img, const TFamilia& F) {
  const std::string ed = F.Edicion;
  auto i = Ejecuta({"--edition", ed, "info", Img});
  EXPECT_NE(i.Salida.find(F.Sistema), std::string::npos) << i.Salida << i.Errores;
  auto l = Ejecuta({"--edition", ed, "ls", Img, "1"});
  EXPECT_EQ(l.Codigo, 0) << l.Errores;
  EXPECT_EQ(l.Salida, "");
  EXPECT_EQ(Ejecuta({"--edition", ed, "check", Img}).Codigo, 0);
}

TEST(CreateFamilies, OpenEmptyAsTheirTypeRawAndInsideVhd) {
  apoyo::TCarpeta c;
  for (const TFamilia& f : kFamilias) {
    SCOPED_TRACE(std::string(f.Formato) + " " + f.Edicion);
    const std::string img = c / "f.img";
    std::filesystem::remove(img);
    std::vector<std::string> a = {"create", f.Formato, img, "--label", f.Etiqueta};
    if (std::string(f.Formato) == "gpt-fat") a.insert(a.end(), {"--size", "64M"});
    auto r = Ejecuta(a);
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(std::filesystem::file_size(img), f.Bytes);
    AbreVacia(img, f);
    // The same disk in both kinds of VHD (CPC discs are image files of their own; the
    // QL editions read raw images only).
    if (std::string(f.Edicion) != "img") continue;
    const bool dsk = std::string(f.Sistema) == "Sistema=CP/M";
    for (const char* cont : {"vhd", "vhd-fixed"}) {
      SCOPED_TRACE(cont);
      const std::string v = c / "f.vhd";
      std::filesystem::remove(v);
      a[2] = v;
      a.insert(a.end(), {"--container", cont});
      r = Ejecuta(a);
      a.resize(a.size() - 2);
      if (dsk) {
        EXPECT_EQ(r.Codigo, 2);
        EXPECT_FALSE(std::filesystem::exists(v));
        continue;
      }
      ASSERT_EQ(r.Codigo, 0) << r.Errores;
      AbreVacia(v, f);
    }
  }
}

TEST(CreateFamilies, GptDiskAcceptedBySgdiskAndFsckFat) {
  if (!apoyo::Existe("sgdisk") || !apoyo::Existe("fsck.fat") || !apoyo::Existe("mdir"))
    GTEST_SKIP() << "gdisk/dosfstools/mtools not installed";
  apoyo::TCarpeta c;
  for (const char* tam : {"3M", "100M", "1G"}) {
    SCOPED_TRACE(tam);
    const std::string img = c / "g.img";
    std::filesystem::remove(img);
    ASSERT_EQ(Ejecuta({"create", "gpt-fat", img, "--size", tam, "--label", "gptvol"}).Codigo, 0);
    auto v = Shell("sgdisk -v " + Q(img) + " 2>&1");
    EXPECT_EQ(v.Codigo, 0) << v.Salida;
    EXPECT_NE(v.Salida.find("No problems found"), std::string::npos) << v.Salida;
    EXPECT_EQ(v.Salida.find("Caution"), std::string::npos) << v.Salida;
    auto p = Shell("sgdisk -i 1 " + Q(img) + " 2>&1");
    EXPECT_NE(p.Salida.find("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), std::string::npos) << p.Salida;
    EXPECT_NE(p.Salida.find("First sector: 2048 "), std::string::npos) << p.Salida;
    ASSERT_EQ(
        Shell("dd if=" + Q(img) + " of=" + Q(c / "p.img") + " bs=1M skip=1 status=none").Codigo, 0);
    auto f = Shell("fsck.fat -n " + Q(c / "p.img") + " 2>&1");
    EXPECT_EQ(f.Codigo, 0) << f.Salida;
    auto m = Shell("MTOOLS_SKIP_CHECK=1 mdir -i " + Q(img) + "@@1M :: 2>&1");
    EXPECT_NE(m.Salida.find("GPTVOL"), std::string::npos) << m.Salida;
  }
}

// The same disks cc1541 makes, but the byte between ID and DOS type, which cc1541 takes
// from its -i text (a space here) and formats as a shifted space.
TEST(CreateFamilies, D64MatchesCc1541) {
  if (!apoyo::Existe("cc1541")) GTEST_SKIP() << "cc1541 not installed";
  apoyo::TCarpeta c;
  for (const char* f : {"d64", "d64-40"}) {
    SCOPED_TRACE(f);
    const bool t40 = std::string(f) == "d64-40";
    const std::string img = c / (std::string(f) + ".d64"), suyo = c / "cc.d64";
    std::filesystem::remove(suyo);
    ASSERT_EQ(Ejecuta({"create", f, img, "--label", "hello,ab"}).Codigo, 0);
    ASSERT_EQ(Shell(std::string("cc1541 -q ") + (t40 ? "-4 " : "") + "-n hello -i 'ab 2a' " +
                    Q(suyo) + " >/dev/null")
                  .Codigo,
              0);
    std::vector<uint8_t> b = Lee(suyo);
    ASSERT_EQ(b.size(), t40 ? 196608u : 174848u);
    b[357 * 256 + 164] = 0xA0;
    EXPECT_EQ(Lee(img), b);
    // Its validation of the 35 tracks (that of the 40-track BAM fails on its own disks).
    auto v = Shell("cc1541 -V " + Q(img) + " 2>&1");
    EXPECT_EQ(v.Codigo, 0) << v.Salida;
    EXPECT_NE(v.Salida.find("\"hello           \" ab 2a"), std::string::npos) << v.Salida;
    EXPECT_NE(v.Salida.find("664 blocks free"), std::string::npos) << v.Salida;
  }
  EXPECT_EQ(Ejecuta({"create", "d64", c / "x", "--label", "name,abc"}).Codigo, 1);
}

// Each disc as dskform formats it (but the creator's name in the header), and clean for
// cpmls and fsck.cpm with cpmtools' definition of it.
TEST(CreateFamilies, CpmDiscsAsDskformAndCpmtoolsSeeThem) {
  if (!apoyo::Existe("dskform") || !apoyo::Existe("fsck.cpm") || !apoyo::Existe("cpmls"))
    GTEST_SKIP() << "libdsk-utils/cpmtools not installed";
  apoyo::TCarpeta c;
  struct TCaso {
    const char *Formato, *Dskform, *Tipo, *Cpmtools;
  };
  for (const TCaso& k :
       {TCaso{"cpc-data", "cpcdata", "dsk", "cpcdata"},
        TCaso{"cpc-data-edsk", "cpcdata", "edsk", "cpcdata"},
        TCaso{"cpc-system", "cpcsys", "dsk", "cpcsys"},
        TCaso{"cpc-system-edsk", "cpcsys", "edsk", "cpcsys"},
        TCaso{"pcw-180k", "pcw180", "dsk", "pcw"}, TCaso{"pcw-180k-edsk", "pcw180", "edsk", "pcw"},
        TCaso{"pcw-720k", "pcw720", "dsk", "cf2dd"},
        TCaso{"pcw-720k-edsk", "pcw720", "edsk", "cf2dd"}, TCaso{"plus3", "pcw180", "dsk", "pcw"},
        TCaso{"plus3-edsk", "pcw180", "edsk", "pcw"}}) {
    SCOPED_TRACE(k.Formato);
    const std::string img = c / (std::string(k.Formato) + ".dsk"), suyo = c / "df.dsk";
    std::filesystem::remove(suyo);
    ASSERT_EQ(Ejecuta({"create", k.Formato, img}).Codigo, 0);
    ASSERT_EQ(Shell(std::string("dskform -type ") + k.Tipo + " -format " + k.Dskform + " " +
                    Q(suyo) + " >/dev/null 2>&1")
                  .Codigo,
              0);
    std::vector<uint8_t> a = Lee(img), b = Lee(suyo);
    ASSERT_EQ(a.size(), b.size());
    std::fill(a.begin() + 0x22, a.begin() + 0x30, 0);  // the creator's name
    std::fill(b.begin() + 0x22, b.begin() + 0x30, 0);
    EXPECT_TRUE(a == b);
    const std::string f = std::string(" -f ") + k.Cpmtools + " ";
    auto l = Shell("cpmls" + f + Q(img) + " 2>&1");
    EXPECT_EQ(l.Codigo, 0) << l.Salida;
    EXPECT_EQ(l.Salida, "");
    auto v = Shell("fsck.cpm -n" + f + Q(img) + " 2>&1");
    EXPECT_EQ(v.Codigo, 0) << v.Salida;
    EXPECT_NE(v.Salida.find(" 0/"), std::string::npos) << v.Salida;  // no files
  }
  // A TR-DOS disk has dskform's geometry for it.
  ASSERT_EQ(Ejecuta({"create", "trdos-80", c / "t.trd"}).Codigo, 0);
  ASSERT_EQ(
      Shell("dskform -type raw -format trdos640 " + Q(c / "df.trd") + " >/dev/null 2>&1").Codigo,
      0);
  EXPECT_EQ(std::filesystem::file_size(c / "t.trd"), std::filesystem::file_size(c / "df.trd"));
}

// qemu-img reads our VHDs as the disk we read from them, byte for byte: dynamic ones
// as vpc with only the blocks that hold data allocated, fixed ones with -f vpc.
TEST(CreateFamilies, VhdContainersReadByQemuImg) {
  if (!apoyo::Existe("qemu-img")) GTEST_SKIP() << "qemu-utils not installed";
  apoyo::TCarpeta c;
  struct TCaso {
    const char *Formato, *Tam, *Contenedor;
    uint64_t Disco;  // the disk's bytes
  };
  for (const TCaso& k :
       {TCaso{"fat-1440k", "", "vhd", 1474560}, TCaso{"fat-1440k", "", "vhd-fixed", 1474560},
        TCaso{"gpt-fat", "100M", "vhd", 100 << 20}, TCaso{"mbr-fat", "520M", "vhd", 520u << 20},
        // No geometry holds it (twice a prime): one cylinder (13 x 17 sectors) more.
        TCaso{"fat", "104729K", "vhd", 948ull * 13 * 17 * 512},
        TCaso{"d64", "", "vhd-fixed", 175104},  // a whole last sector
        TCaso{"qubide-pc", "10M", "vhd", 10 << 20}}) {
    SCOPED_TRACE(std::string(k.Formato) + " " + k.Contenedor);
    const std::string v = c / "d.vhd", q = c / "q.raw", s = c / "s.raw";
    for (const std::string& f : {v, q, s}) std::filesystem::remove(f);
    std::vector<std::string> a = {"create", k.Formato, v, "--container", k.Contenedor};
    if (*k.Tam) a.insert(a.end(), {"--size", k.Tam});
    auto r = Ejecuta(a);
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    auto i = Shell("qemu-img info -f vpc " + Q(v) + " 2>&1");
    EXPECT_NE(i.Salida.find("(" + std::to_string(k.Disco) + " bytes)"), std::string::npos)
        << i.Salida;
    ASSERT_EQ(Shell("qemu-img convert -f vpc -O raw " + Q(v) + " " + Q(q)).Codigo, 0);
    if (std::string(k.Contenedor) == "vhd") {
      ASSERT_EQ(Ejecuta({"convert", v, s}).Codigo, 0);
      EXPECT_EQ(Shell("cmp -s " + Q(q) + " " + Q(s)).Codigo, 0);
      EXPECT_LT(std::filesystem::file_size(v), 8u << 20);  // a few blocks, not the disk
    }
    if (std::string(k.Formato) == "gpt-fat" && apoyo::Existe("sgdisk")) {
      auto g = Shell("sgdisk -v " + Q(q) + " 2>&1");
      EXPECT_NE(g.Salida.find("No problems found"), std::string::npos) << g.Salida;
    }
  }
  auto r = Ejecuta({"create", "fat-1440k", c / "x", "--container", "vmdk"});
  EXPECT_EQ(r.Codigo, 2);
  EXPECT_NE(r.Errores.find("unknown container"), std::string::npos) << r.Errores;
}

}  // namespace
