// The consistency check against fsck.fat on volumes damaged on purpose, and damaged
// volumes opening read-only.
#include <gtest/gtest.h>

#include "core/lector.h"
#include "tests/filesystems/fat/fat_apoyo.h"

namespace {

using apoyo::Ejecuta;
using fatprueba::Q;

// A 1.44M FAT12 floppy as mkfs.fat makes it: FATs at sectors 1 and 10, root at 19,
// data from 33, one sector per cluster.
struct TDisquete {
  std::vector<uint8_t> B;
  // The gaps follow from the sizes: two FATs of 9 sectors put the root at 1 + 2 * 9 = 19, and its
  // 224 slots of 32 bytes fill 14 sectors, up to 33.
  static constexpr size_t kFat1 = 512, kFat2 = 10 * 512, kRaiz = 19 * 512;
  uint32_t Fat(uint32_t C) const {
    // Two 12-bit entries share three bytes. Cluster 4 reads the word at offset 6 and keeps its low
    // 12 bits; cluster 5 reads the word at offset 7 and keeps the high 12.
    const uint16_t w = lec::Le16(&B[kFat1 + C / 2 * 3 + (C & 1)]);
    return (C & 1) ? w >> 4 : w & 0xFFF;
  }
  void PonFat(uint32_t C, uint32_t V, bool Ambas = true) {
    for (size_t f : {kFat1, kFat2}) {
      if (f == kFat2 && !Ambas) break;
      const size_t p = f + C / 2 * 3 + (C & 1);
      uint16_t w = lec::Le16(&B[p]);
      // The word also holds four bits of the neighbouring entry, so the mask keeps them. V must
      // fit in 12 bits, or an even entry would spill into the next one.
      w = (C & 1) ? uint16_t((w & 0x000F) | (V << 4)) : uint16_t((w & 0xF000) | V);
      lec::PonLe16(&B[p], w);
    }
  }
  // The slot of short name N in the directory at byte D (the root by default).
  size_t Entrada(const char* N, size_t D = kRaiz) const {
    // N is the 11 bytes as stored: upper case, padded with spaces, no dot.
    for (size_t p = D; p < D + 224 * 32; p += 32)
      if (std::equal(N, N + 11, B.begin() + long(p))) return p;
    throw std::runtime_error(std::string("no entry ") + N);
  }
  uint32_t Cluster(size_t E) const { return lec::Le16(&B[E + 26]); }
  // Cluster numbers start at 2, so cluster 2 is sector 33 and cluster 3 sector 34.
  static size_t Byte(uint32_t C) { return (33 + C - 2) * 512; }
  // Ends only on a chain with an end mark (0xFF8 or above), so call it before closing a loop.
  uint32_t Ultimo(uint32_t C) const {
    while (Fat(C) < 0xFF8) C = Fat(C);
    return C;
  }
};

class FatCompruebaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FAT_NECESITA_HERRAMIENTAS();
    img_ = c_ / "base.img";
    fatprueba::Formatea(img_, 12, 1440);
    // 5000 bytes take ten clusters, which gives the loop and short-chain cases a real chain to
    // damage; h.txt takes one.
    std::vector<uint8_t> d(5000);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 7);
    apoyo::EscribeFichero(c_ / "d.bin", d);
    apoyo::EscribeFichero(c_ / "h.txt", {'h', 'i', '\n'});
    const std::string i = " -i " + Q(img_) + " ";
    for (const std::string& l :
         {"mcopy" + i + Q(c_ / "h.txt") + " ::A.TXT", "mcopy" + i + Q(c_ / "d.bin") + " ::B.BIN",
          "mcopy" + i + Q(c_ / "d.bin") + " '::a long name file.bin'", "mmd" + i + "::SUB",
          "mmd" + i + "::SUB/DEEP", "mcopy" + i + Q(c_ / "h.txt") + " ::SUB/C.TXT"})
      ASSERT_EQ(fatprueba::M(l).Codigo, 0) << l;
    base_.B = fatprueba::Lee(img_);
  }

  apoyo::TCarpeta c_;
  std::string img_;
  TDisquete base_;
};

TEST_F(FatCompruebaTest, CleanVolumeHasNoFindings) {
  ASSERT_EQ(fatprueba::Fsck(img_), "");
  auto r = Ejecuta({"check", img_});
  EXPECT_EQ(r.Codigo, 0) << r.Salida << r.Errores;
  EXPECT_EQ(r.Salida, "");
  r = Ejecuta({"check", img_ + ":1", "--json"});
  EXPECT_EQ(r.Codigo, 0);
  EXPECT_EQ(r.Salida, "[]\n");
}

// Each damage: what check reports (kind and entry), a word fsck.fat -n says about it,
// and whether opening makes the volume read-only.
TEST_F(FatCompruebaTest, FindsWhatFsckFindsAndNamesTheSameFiles) {
  // Entrada is empty when the finding belongs to the whole volume, so the expected line then
  // starts "1:: ".
  struct TCaso {
    const char* Nombre;
    void (*Dana)(TDisquete&);
    const char* Clase;
    const char* Entrada;  // in check's line "1:ENTRY: kind: ..."
    const char* Fsck;     // in fsck.fat's report
    bool SoloLectura;
  };
  // The long-name case steps back 32 bytes from the short entry to the slot before it, whose byte
  // 13 is the checksum of the short name. The short-chain case ends B.BIN at its first cluster,
  // leaving 512 of its 5000 bytes reachable.
  const TCaso casos[] = {
      {"cross-link",
       [](TDisquete& D) {
         // B.BIN's last cluster now leads into A.TXT's only one, so both files claim it.
         D.PonFat(D.Ultimo(D.Cluster(D.Entrada("B       BIN"))),
                  D.Cluster(D.Entrada("A       TXT")));
       },
       "cross-link", "/B.BIN", "/B.BIN", true},
      {"lost chain",
       [](TDisquete& D) {
         // No directory entry names cluster 2000, so this chain of two is in use but unreachable.
         D.PonFat(2000, 2001);
         D.PonFat(2001, 0xFFF);
       },
       "lost", "", "Reclaimed 2 unused clusters", false},
      {"broken long name", [](TDisquete& D) { D.B[D.Entrada("ALONGN~1BIN") - 32 + 13] ^= 0x55; },
       "long-name", "/ALONGN~1.BIN", "Checksum in long filename", false},
      {"differing FATs", [](TDisquete& D) { D.B[TDisquete::kFat2 + 100] ^= 0xFF; }, "fat-copies",
       "", "FATs differ", true},
      {"loop",
       [](TDisquete& D) {
         // Ultimo runs as an argument, before PonFat writes the link that would keep it from
         // ending.
         const uint32_t c = D.Cluster(D.Entrada("B       BIN"));
         D.PonFat(D.Ultimo(c), c);
       },
       "loop", "/B.BIN", "Circular cluster chain", true},
      {"chain shorter than the size",
       [](TDisquete& D) { D.PonFat(D.Cluster(D.Entrada("B       BIN")), 0xFFF); }, "short-chain",
       "/B.BIN", "/B.BIN", false},
      {"wrong ..",
       [](TDisquete& D) {
         // Slot 1 of a subdirectory is "..", and bytes 26-27 are its cluster. SUB's parent is the
         // root, which is stored as 0, so 7 is wrong.
         const size_t sub = TDisquete::Byte(D.Cluster(D.Entrada("SUB        ")));
         lec::PonLe16(&D.B[sub + 32 + 26], 7);
       },
       "dot", "/SUB", "..", false},
  };
  for (const TCaso& k : casos) {
    SCOPED_TRACE(k.Nombre);
    // A fresh copy for each case, so no damage carries over to the next.
    TDisquete d = base_;
    k.Dana(d);
    const std::string img = c_ / "danado.img";
    apoyo::EscribeFichero(img, d.B);
    // Its report, whatever its exit code (a bad long name alone leaves it at 0).
    const std::string fsck = apoyo::Shell("fsck.fat -n " + Q(img) + " 2>&1").Salida;
    EXPECT_NE(fsck.find(k.Fsck), std::string::npos) << fsck;
    auto r = Ejecuta({"check", img});
    EXPECT_EQ(r.Codigo, 1) << r.Errores;
    EXPECT_NE(r.Salida.find(std::string("1:") + k.Entrada + ": " + k.Clase + ": "),
              std::string::npos)
        << r.Salida;
    // Reading works either way; writing is refused, with the warning, only when a write
    // could spread the damage.
    auto ls = Ejecuta({"ls", img, "1"});
    EXPECT_EQ(ls.Codigo, 0) << ls.Errores;
    EXPECT_EQ(ls.Errores.find("solo para lectura") != std::string::npos, k.SoloLectura)
        << ls.Errores;
    // This comes last because an accepted insert changes the image that the checks above read.
    auto w = Ejecuta({"insert", img, "1", c_ / "h.txt"});
    EXPECT_EQ(w.Codigo != 0, k.SoloLectura) << w.Errores;
    if (k.SoloLectura) {
      EXPECT_NE(w.Errores.find("solo para lectura"), std::string::npos) << w.Errores;
      EXPECT_EQ(apoyo::LeeFichero(img), d.B) << "a refused write changed the image";
    }
  }
}

TEST_F(FatCompruebaTest, DirectoryLoopIsReportedAndNotFollowed) {
  // SUB/DEEP names SUB's own cluster: walking it would never end.
  TDisquete d = base_;
  const uint32_t sub = d.Cluster(d.Entrada("SUB        "));
  const size_t deep = d.Entrada("DEEP       ", TDisquete::Byte(sub));
  lec::PonLe16(&d.B[deep + 26], uint16_t(sub));
  const std::string img = c_ / "bucle.img";
  apoyo::EscribeFichero(img, d.B);
  EXPECT_NE(fatprueba::Fsck(img), "");
  auto r = Ejecuta({"check", img, "--json"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Salida.find("\"entry\":\"/SUB/DEEP\""), std::string::npos) << r.Salida;
  // SUB's cluster is claimed by both SUB and DEEP, so the finding is a cross-link and not a loop.
  EXPECT_NE(r.Salida.find("\"kind\":\"cross-link\""), std::string::npos) << r.Salida;
}

TEST(FatComprueba32, FsinfoFreeCountAndDeepTree) {
  FAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta c;
  const std::string img = c / "f32.img";
  // 40 MiB is 81,920 sectors, room for the more than 65,524 clusters that FAT32 needs when each is
  // one sector.
  fatprueba::Formatea(img, 32, 40 * 1024);
  apoyo::EscribeFichero(c / "x", std::vector<uint8_t>(10000, 'x'));
  ASSERT_EQ(fatprueba::M("mmd -i " + Q(img) + " ::D").Codigo, 0);
  ASSERT_EQ(fatprueba::M("mcopy -i " + Q(img) + " " + Q(c / "x") + " ::D/X").Codigo, 0);
  // The volume must pass first, so that the later finding can only come from the changed count.
  EXPECT_EQ(Ejecuta({"check", img}).Codigo, 0);
  auto b = fatprueba::Lee(img);
  // Bytes 488-491 of FSInfo hold the free cluster count. Only this summary goes wrong, by five;
  // the FAT itself stays intact.
  lec::PonLe32(&b[512 + 488], lec::Le32(&b[512 + 488]) - 5);  // FSInfo at sector 1
  apoyo::EscribeFichero(img, b);
  EXPECT_NE(fatprueba::Fsck(img).find("Free cluster summary wrong"), std::string::npos);
  auto r = Ejecuta({"check", img});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Salida.find("1:: fsinfo: "), std::string::npos) << r.Salida;
  EXPECT_NE(r.Salida.find("(sector 1)"), std::string::npos) << r.Salida;
}

}  // namespace
