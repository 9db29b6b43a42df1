// sectorama create: blank images accepted by the peer tools, side by side with what
// mkfs.fat makes of the same size, and host files never replaced unasked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/lector.h"
#include "tests/support/apoyo.h"

namespace {

using apoyo::Ejecuta;
using apoyo::Shell;

// Tests that compare with dosfstools and mtools skip unless these three programs are found; the
// QubIDE and Amiga tests below do not depend on them.
bool Herramientas() {
  return apoyo::Existe("mkfs.fat") && apoyo::Existe("fsck.fat") && apoyo::Existe("mdir");
}

// Single quotes keep spaces and shell characters in a path literal; the path itself must hold no
// single quote, which would end the quoting early.
std::string Q(const std::string& S) { return "'" + S + "'"; }

// The first sector of a host file (the images here reach a gibibyte).
std::vector<uint8_t> Sector0(const std::string& Ruta) {
  // Zero-filled before the read, so a missing or shorter file gives zeros rather than an error,
  // and offsets up to 511 stay valid for the callers.
  std::vector<uint8_t> b(512, 0);
  std::ifstream f(Ruta, std::ios::binary);
  f.read(reinterpret_cast<char*>(b.data()), 512);
  return b;
}

// The fields of a boot sector that say the layout.
struct TBpb {
  // Sectors per cluster, reserved sectors, root entries, sectors per FAT, media byte, sectors per
  // track and heads. Bpb fills the struct by position, so the order of the fields here must match
  // its initialiser.
  unsigned Spc, Rsvd, Raiz, FatSz, Medio, Spt, Caras;
  uint64_t Total;
  std::string Tipo;
};
// Base is where the boot sector starts in B. Only that first offset is bounds-checked; the caller
// must supply the whole sector after it. The total comes from the 16-bit field at 19 unless that
// is zero, then from the 32-bit one at 32: a 1440K floppy has 2880 sectors and fits the first, a
// 64M volume has 131072 and needs the second.
TBpb Bpb(const std::vector<uint8_t>& B, size_t Base = 0) {
  const uint8_t* b = &B.at(Base);
  TBpb r{b[13],
         lec::Le16(b + 14),
         lec::Le16(b + 17),
         lec::Le16(b + 22),
         b[21],
         lec::Le16(b + 24),
         lec::Le16(b + 26),
         lec::Le16(b + 19) ? lec::Le16(b + 19) : lec::Le32(b + 32),
         {}};
  // A zero 16-bit FAT size marks FAT32, which keeps its size in 32 bits at offset 36.
  if (r.FatSz == 0) r.FatSz = lec::Le32(b + 36);
  // Tests the raw field again, since r.FatSz may just have been replaced by the FAT32 value. The
  // type text is at 54 for FAT12 and FAT16 and at 82 for FAT32; five characters drop its padding,
  // so "FAT16   " compares as "FAT16".
  r.Tipo = std::string(reinterpret_cast<const char*>(b) + (lec::Le16(b + 22) ? 54 : 82), 5);
  return r;
}

// Clean for fsck.fat -n, listed by mdir, and opened by us as FAT of that type with an
// empty root.
void Aceptada(const std::string& Img, const std::string& Tipo, const std::string& Particion = "1") {
  // fsck.fat and mdir read from the start of the file, so Img must be a bare volume; the
  // partitioned disks below are checked by other means.
  auto f = Shell("fsck.fat -n " + Q(Img) + " 2>&1");
  EXPECT_EQ(f.Codigo, 0) << f.Salida;
  EXPECT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mdir -i " + Q(Img) + " :: >/dev/null 2>&1").Codigo, 0);
  auto i = Ejecuta({"info", Img});
  EXPECT_NE(i.Salida.find("Tipo=" + Tipo), std::string::npos) << i.Salida << i.Errores;
  auto l = Ejecuta({"ls", Img, Particion});
  EXPECT_EQ(l.Codigo, 0) << l.Errores;
  // Also holds for a volume made with a label: the label's own root entry must not be listed as a
  // file.
  EXPECT_EQ(l.Salida, "");
  EXPECT_EQ(Ejecuta({"check", Img}).Codigo, 0);
}

TEST(Create, FloppiesHaveTheStandardBpbs) {
  if (!Herramientas()) GTEST_SKIP() << "dosfstools/mtools not installed";
  apoyo::TCarpeta c;
  // Sizes in KiB, used three ways: in the format's name, for the expected length of the file, and
  // as the block count given to mkfs.fat.
  for (int k : {160, 180, 320, 360, 720, 1200, 1440, 2880}) {
    SCOPED_TRACE(k);
    const std::string img = c / ('f' + std::to_string(k) + ".img");
    auto r = Ejecuta({"create", "fat-" + std::to_string(k) + "k", img, "--label", "blank"});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(std::filesystem::file_size(img), uint64_t(k) * 1024);
    Aceptada(img, "FAT12");
    // The label was given in lower case and is stored in upper case.
    EXPECT_NE(Ejecuta({"info", img}).Salida.find("Etiqueta=BLANK"), std::string::npos);
    if (k < 360) continue;  // below 360K mkfs.fat lays out a small hard disk, not a floppy
    const std::string suyo = c / "mkfs.img";
    // mkfs.fat -C refuses to write over an existing file, so the one from the previous size has to
    // go first.
    std::filesystem::remove(suyo);
    ASSERT_EQ(Shell("mkfs.fat -C " + Q(suyo) + " " + std::to_string(k) + " >/dev/null").Codigo, 0);
    const TBpb a = Bpb(Sector0(img)), b = Bpb(Sector0(suyo));
    // Compares the layout fields alone; label, serial number and boot code may differ from those
    // of mkfs.fat.
    EXPECT_EQ(std::tie(a.Spc, a.Rsvd, a.Raiz, a.FatSz, a.Medio, a.Spt, a.Caras, a.Total, a.Tipo),
              std::tie(b.Spc, b.Rsvd, b.Raiz, b.FatSz, b.Medio, b.Spt, b.Caras, b.Total, b.Tipo));
  }
}

TEST(Create, VolumesChooseTypeAndClusterAsMkfsFat) {
  if (!Herramientas()) GTEST_SKIP() << "dosfstools/mtools not installed";
  apoyo::TCarpeta c;
  struct TCaso {
    const char* Formato;
    const char* Tam;
    const char* Mkfs;  // mkfs.fat's options and size in KiB
    const char* Tipo;
  };
  // Plain "fat" leaves the type to be chosen from the size, as mkfs.fat does without -F. The last
  // two cases force it: 64M is FAT16 by default in the second case but FAT32 when asked for by
  // name.
  for (const TCaso& k :
       {TCaso{"fat", "4M", "4096", "FAT12"}, TCaso{"fat", "64M", "65536", "FAT16"},
        TCaso{"fat", "256M", "262144", "FAT16"}, TCaso{"fat", "1G", "1048576", "FAT32"},
        TCaso{"fat32", "64M", "-F 32 65536", "FAT32"},
        TCaso{"fat16", "16M", "-F 16 16384", "FAT16"}}) {
    SCOPED_TRACE(std::string(k.Formato) + " " + k.Tam);
    const std::string img = c / "v.img", suyo = c / "mkfs.img";
    // create refuses an existing file without --overwrite, and both paths are reused by each case.
    std::filesystem::remove(img);
    std::filesystem::remove(suyo);
    auto r = Ejecuta({"create", k.Formato, img, "--size", k.Tam});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    Aceptada(img, k.Tipo);
    ASSERT_EQ(Shell("mkfs.fat -C " + Q(suyo) + " " + k.Mkfs + " >/dev/null").Codigo, 0);
    const TBpb a = Bpb(Sector0(img)), b = Bpb(Sector0(suyo));
    EXPECT_EQ(a.Tipo, k.Tipo);
    EXPECT_EQ(b.Tipo, k.Tipo);
    // Beyond the type, only the cluster size has to agree; the reserved sectors, root entries or
    // FAT length are not compared here.
    EXPECT_EQ(a.Spc, b.Spc);
  }
}

TEST(Create, MbrDiskHoldsOneFatPartition) {
  if (!Herramientas()) GTEST_SKIP() << "dosfstools/mtools not installed";
  apoyo::TCarpeta c;
  for (const char* tam : {"100M", "1G"}) {
    SCOPED_TRACE(tam);
    const std::string img = c / "d.img";
    std::filesystem::remove(img);
    // The partition is expected at 1 MiB, sector 2048: dd skips one block of 1M to extract it, and
    // mdir reaches it in place with @@1M. Moving the start of the partition means changing both.
    ASSERT_EQ(Ejecuta({"create", "mbr-fat", img, "--size", tam}).Codigo, 0);
    auto l = Ejecuta({"ls", img, "1"});
    EXPECT_EQ(l.Codigo, 0) << l.Errores;
    EXPECT_EQ(l.Salida, "");
    EXPECT_EQ(Ejecuta({"check", img}).Codigo, 0);
    // The partition on its own, for fsck.fat and mdir.
    ASSERT_EQ(
        Shell("dd if=" + Q(img) + " of=" + Q(c / "p.img") + " bs=1M skip=1 status=none").Codigo, 0);
    EXPECT_EQ(Shell("fsck.fat -n " + Q(c / "p.img") + " >/dev/null 2>&1").Codigo, 0);
    EXPECT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mdir -i " + Q(img) + "@@1M :: >/dev/null 2>&1").Codigo, 0);
  }
}

TEST(Create, NeverReplacesAHostFileUnasked) {
  apoyo::TCarpeta c;
  const std::string img = c / "x.img";
  // Three recognisable bytes, so that a refused create can be shown to have left the content
  // alone, not just the name.
  apoyo::EscribeFichero(img, {1, 2, 3});
  auto r = Ejecuta({"create", "fat-1440k", img});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("--overwrite"), std::string::npos) << r.Errores;
  EXPECT_EQ(apoyo::LeeFichero(img), (std::vector<uint8_t>{1, 2, 3}));
  // Nor a file a link points to, even with --overwrite.
  ASSERT_EQ(::symlink(img.c_str(), (c / "l.img").c_str()), 0);
  EXPECT_EQ(Ejecuta({"--overwrite", "create", "fat-1440k", c / "l.img"}).Codigo, 1);
  EXPECT_EQ(apoyo::LeeFichero(img), (std::vector<uint8_t>{1, 2, 3}));
  // The same option on the file's own path does replace it, which shows that the refusal above
  // came from the link.
  EXPECT_EQ(Ejecuta({"--overwrite", "create", "fat-1440k", img}).Codigo, 0);
  EXPECT_EQ(std::filesystem::file_size(img), 1440u * 1024);
}

TEST(Create, UsageErrors) {
  apoyo::TCarpeta c;
  auto l = Ejecuta({"create", "--list"});
  EXPECT_EQ(l.Codigo, 0);
  // The tab closes the name, so "fat32" cannot be satisfied by a longer name that merely begins
  // with it.
  for (const char* f : {"fat-160k\t", "fat-2880k\t", "fat32\t", "mbr-fat\t"})
    EXPECT_NE(l.Salida.find(f), std::string::npos) << f;
  // An edition makes what its file systems make: the QL editions their QL formats.
  auto ql = Ejecuta({"--edition", "img-ql", "create", "--list"});
  EXPECT_NE(ql.Salida.find("qubide\t"), std::string::npos) << ql.Salida;
  EXPECT_NE(ql.Salida.find("ql-dd\t"), std::string::npos) << ql.Salida;
  EXPECT_EQ(ql.Salida.find("fat"), std::string::npos) << ql.Salida;
  struct TCaso {
    std::vector<std::string> Args;
    int Codigo;
    const char* Texto;
  };
  // Exit code 2 is for a command line that cannot be accepted, 1 for a request refused while
  // making the image. 1.3K would be 1331.2 bytes, hence not whole. The euro label has 11
  // characters but 13 bytes, and the error must name the character, not the length; its literal is
  // split because the digits after \xac would otherwise be read as part of the hex escape.
  for (const TCaso& k : std::vector<TCaso>{
           {{"create", "frob", c / "a"}, 2, "unknown format"},
           {{"create", "fat", c / "a"}, 2, "needs --size"},
           {{"create", "fat", c / "a", "--size", "12Q"}, 2, "bad size"},
           {{"create", "fat16", c / "a", "--size", "1K"}, 2, "out of range"},
           {{"create", "fat16", c / "a", "--size", "4G"}, 1, "FAT16"},
           {{"create", "fat-1440k", c / "a", "--label", "TOO LONG A LABEL"}, 1, "11"},
           // A character outside ASCII is named whole, before the length is counted.
           {{"create", "fat-1440k", c / "a", "--label", "caf\xc3\xa9"}, 1, "\"\xc3\xa9\""},
           {{"create", "fat-1440k", c / "a", "--label",
             "\xe2\x82\xac"
             "1234567890"},
            1,
            "\"\xe2\x82\xac\""},
           {{"create", "fat", c / "a", "--size", "1.3K"}, 2, "not a whole number of bytes"},
           {{"create", "fat", c / "a", "--size", "1.5.1M"}, 2, "bad size"},
           {{"create", "fat", c / "a", "--size", "10MIBS"}, 2, "bad size"},
           {{"create", "fat", c / "a", "--size", "99999999999999999999T"}, 2, "too large"},
       }) {
    auto r = Ejecuta(k.Args);
    EXPECT_EQ(r.Codigo, k.Codigo) << k.Texto << r.Errores;
    EXPECT_NE(r.Errores.find(k.Texto), std::string::npos) << r.Errores;
    // A refused command leaves no file behind. The cases share this path, so a leftover would also
    // make later ones fail for an existing file instead of their own reason.
    EXPECT_FALSE(std::filesystem::exists(c / "a")) << k.Texto;
  }
}

// The editions a line of create --list names (QubIDE's byte orders are read by some).
std::vector<std::string> EdicionesNombradas(const std::string& Linea) {
  // Splits the line into runs of letters, digits and hyphens and keeps the edition names among
  // them. Whole words are compared, so "(img, img-ql-en)" gives img and img-ql-en, without img-ql.
  // The space added at the end closes the last word.
  std::vector<std::string> r;
  std::string palabra;
  for (char ch : Linea + " ") {
    if (std::isalnum(uint8_t(ch)) || ch == '-') {
      palabra += ch;
      continue;
    }
    if (palabra == "img" || palabra == "img-ql" || palabra == "img-ql-en") r.push_back(palabra);
    palabra.clear();
  }
  return r;
}

// Every range create --list shows is made at both its ends, and opened by the editions
// the line names: FAT volumes clean for fsck.fat where it reads them fast.
TEST(Create, EveryAdvertisedRangeHoldsAtBothEnds) {
  if (!Herramientas()) GTEST_SKIP() << "dosfstools/mtools not installed";
  apoyo::TCarpeta c;
  std::istringstream l(Ejecuta({"create", "--list"}).Salida);
  int rangos = 0;
  for (std::string linea; std::getline(l, linea);) {
    // The search for the hyphen starts at the tab, so one in the format's name, as in mbr-fat, is
    // not taken for the range. A line with no tab finds no hyphen either and is skipped.
    const size_t tab = linea.find('\t'), guion = linea.find('-', tab);
    if (guion == std::string::npos) continue;  // one size only
    const std::string formato = linea.substr(0, tab);
    const bool qubide = formato.rfind("qubide", 0) == 0;
    auto ediciones = EdicionesNombradas(linea.substr(tab));
    EXPECT_TRUE(!qubide || !ediciones.empty()) << linea;
    if (ediciones.empty()) ediciones = {"img"};
    // The upper bound ends at a space or parenthesis, or at the end of the line. From "x", a tab
    // and "1M-2G (note)", the tab is at 1, the hyphen at 4 and the end at 7, which gives "1M" and
    // "2G".
    const size_t fin = linea.find_first_of(" (", guion);
    for (const std::string& tam :
         {linea.substr(tab + 1, guion - tab - 1), linea.substr(guion + 1, fin - guion - 1)}) {
      SCOPED_TRACE(formato + " " + tam);
      const std::string img = c / "r.img";
      std::filesystem::remove(img);
      // The size is joined with an equals sign here, so this form of the option is exercised as
      // well as the separate one.
      auto r = Ejecuta({"create", formato, img, "--size=" + tam});
      ASSERT_EQ(r.Codigo, 0) << r.Errores;
      for (const std::string& e : ediciones) {
        auto i = Ejecuta({"--edition", e, "info", img});
        EXPECT_NE(i.Salida.find(qubide ? "=QubIDE" : "=VFAT"), std::string::npos) << e << i.Salida;
      }
      // These two begin with a partition table rather than a boot sector, so fsck.fat cannot be
      // run on the whole file.
      const bool disco = formato == "mbr-fat" || formato == "gpt-fat";
      if (!qubide && !disco && std::filesystem::file_size(img) <= (4ull << 30)) {
        EXPECT_EQ(Shell("fsck.fat -n " + Q(img) + " >/dev/null 2>&1").Codigo, 0);
      }
    }
    ++rangos;
  }
  // Guards against a change in the list's wording that would leave the loop with nothing to parse
  // and the test passing without having checked a range.
  EXPECT_GE(rangos, 7);
}

TEST(Create, SizesInTheirCommonForms) {
  apoyo::TCarpeta c;
  // Units are powers of 1024 with or without B or iB, and a bare number is bytes. 1.5M and 1536KiB
  // are both 3 << 19, 1572864 bytes; 0.25G is 1 << 28.
  const std::pair<const char*, uint64_t> casos[] = {
      {"10M", 10u << 20}, {"10MB", 10u << 20},   {"10MiB", 10u << 20},
      {"10m", 10u << 20}, {"10240K", 10u << 20}, {"10485760", 10u << 20},
      {"1.5M", 3u << 19}, {"0.25G", 1u << 28},   {"1536KiB", 3u << 19},
  };
  for (auto [tam, bytes] : casos) {
    SCOPED_TRACE(tam);
    const std::string img = c / "s.img";
    std::filesystem::remove(img);
    auto r = Ejecuta({"create", "fat", img, "--size", tam});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(std::filesystem::file_size(img), bytes);
  }
}

// Volumes made one after another get serial numbers (and disks signatures) of their own.
TEST(Create, SerialsDifferWithinOneSecond) {
  apoyo::TCarpeta c;
  std::set<uint32_t> series, firmas;
  for (int i = 0; i < 5; ++i) {
    const std::string img = c / ('v' + std::to_string(i)), mbr = c / ('m' + std::to_string(i));
    ASSERT_EQ(Ejecuta({"create", "fat-1440k", img}).Codigo, 0);
    ASSERT_EQ(Ejecuta({"create", "mbr-fat", mbr, "--size", "4M"}).Codigo, 0);
    // Offset 39 is the volume serial number in a FAT12 or FAT16 boot sector, and 440 the disk
    // signature in an MBR. A repeated value collapses in its set, so five entries mean five
    // different numbers.
    series.insert(lec::Le32(&Sector0(img)[39]));
    firmas.insert(lec::Le32(&Sector0(mbr)[440]));
  }
  EXPECT_EQ(series.size(), 5u);
  EXPECT_EQ(firmas.size(), 5u);
}

}  // namespace

namespace {

// A blank QubIDE volume opens empty in each edition that reads its byte order, takes a
// file and stays clean for check; the block size grows with the volume.
TEST(Create, QubIDEVolumesInBothByteOrders) {
  apoyo::TCarpeta c;
  struct TCaso {
    const char* Formato;
    const char* Tam;
    const char* Edicion;
  };
  // The qubide order is tried with img-ql-en, and the qubide-pc one with each of the three
  // editions, at sizes from 10M to 1G.
  for (const TCaso& k :
       {TCaso{"qubide", "10M", "img-ql-en"}, TCaso{"qubide-pc", "10M", "img-ql"},
        TCaso{"qubide-pc", "100M", "img"}, TCaso{"qubide-pc", "1G", "img-ql-en"}}) {
    SCOPED_TRACE(std::string(k.Formato) + " " + k.Tam + " " + k.Edicion);
    const std::string img = c / "q.img", ed = k.Edicion;
    std::filesystem::remove(img);
    ASSERT_EQ(Ejecuta({"create", k.Formato, img, "--size", k.Tam}).Codigo, 0);
    auto i = Ejecuta({"--edition", ed, "info", img});
    EXPECT_NE(i.Salida.find("=QubIDE"), std::string::npos) << i.Salida;
    auto l = Ejecuta({"--edition", ed, "ls", img, "1"});
    EXPECT_EQ(l.Codigo, 0) << l.Errores;
    EXPECT_EQ(l.Salida, "");
    apoyo::EscribeFichero(c / "data", std::vector<uint8_t>(5000, 'd'));
    // Writing a file tests the free-space structures of the blank volume, which an empty listing
    // alone would not; check then has to accept the result.
    ASSERT_EQ(Ejecuta({"--edition", ed, "insert", img, "1", c / "data"}).Codigo, 0);
    EXPECT_NE(Ejecuta({"--edition", ed, "ls", img, "1"}).Salida.find("1:data"), std::string::npos);
    auto r = Ejecuta({"--edition", ed, "check", img});
    EXPECT_EQ(r.Codigo, 0) << r.Salida << r.Errores;
  }
  EXPECT_EQ(Ejecuta({"create", "qubide", c / "x", "--size", "1M", "--label", "L"}).Codigo, 1);
}

}  // namespace

namespace {

// A blank Amiga floppy of each kind: unadf mounts it empty, we open it as that file
// system, a file inserted here reads back through unadf.
TEST(Create, AmigaFloppies) {
  apoyo::TCarpeta c;
  const struct {
    const char* Formato;
    uint64_t Bytes;
    const char* Sistema;
  } casos[] = {{"adf", 880 * 1024, "Sistema=Amiga FFS (DOS\\1)"},
               {"adf-hd", 1760 * 1024, "Sistema=Amiga FFS (DOS\\1)"},
               {"adf-ofs", 880 * 1024, "Sistema=Amiga OFS (DOS\\0)"},
               {"adf-hd-ofs", 1760 * 1024, "Sistema=Amiga OFS (DOS\\0)"}};
  const std::vector<uint8_t> datos(20000, 'a');
  apoyo::EscribeFichero(c / "data", datos);
  for (const auto& k : casos) {
    SCOPED_TRACE(k.Formato);
    const std::string img = c / "a.adf";
    std::filesystem::remove(img);
    ASSERT_EQ(Ejecuta({"create", k.Formato, img, "--label", "Disco"}).Codigo, 0);
    EXPECT_EQ(std::filesystem::file_size(img), k.Bytes);
    auto i = Ejecuta({"info", img});
    EXPECT_NE(i.Salida.find(k.Sistema), std::string::npos) << i.Salida;
    EXPECT_NE(i.Salida.find("Volumen=Disco"), std::string::npos) << i.Salida;
    ASSERT_EQ(Ejecuta({"insert", img, "1", c / "data"}).Codigo, 0);
    // Checked inside the loop instead of skipping the test, so our own reading and insertion are
    // still covered without unadf.
    if (apoyo::Existe("unadf")) {
      // With -p unadf writes the file to standard output; its messages are dropped so that the
      // output can be compared whole with the 20000 bytes inserted.
      auto u = Shell("unadf -p " + Q(img) + " data 2>/dev/null");
      EXPECT_EQ(u.Salida, std::string(datos.begin(), datos.end()));
    }
  }
  // A colon ends the volume name in an Amiga path, so a label cannot contain one. The path is new,
  // so the failure does not come from an existing file.
  EXPECT_EQ(Ejecuta({"create", "adf", c / "b.adf", "--label", "a:b"}).Codigo, 1);
}

}  // namespace
