// ISO 9660 / Joliet images made by genisoimage and xorriso at test time: every listed
// path, size and date and every extracted byte against what the tools put in, level-1
// names against isoinfo, and a file over 4 GiB recorded in several extents.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "core/registros.h"
#include "core/transferencia.h"
#include "filesystems/iso9660/iso9660.h"
#include "tests/support/apoyo.h"

namespace fs = std::filesystem;
using apoyo::Ejecuta;
using apoyo::Shell;

namespace {

std::string Q(const std::string& S) { return apoyo::Cita(S); }

// i * 7 alone repeats every 256 bytes, so all sectors would look alike. i >> 9 adds 1 every 512
// bytes: byte 0 is S and byte 512 is S + 1, so neighbouring sectors in the wrong order are
// noticed.
std::vector<uint8_t> Datos(size_t N, uint8_t S) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(S + i * 7 + (i >> 9));
  return d;
}

// A host tree with the shapes that matter: empty and block-sized files, nesting, names
// with spaces and non-ASCII letters, and one name longer than Joliet's usual 64.
void Arbol(const fs::path& R, bool NombreLargo) {
  fs::create_directories(R / "docs/deep/deeper");
  fs::create_directories(R / "empty dir");
  apoyo::EscribeFichero((R / "readme.txt").string(), Datos(6, 'a'));
  apoyo::EscribeFichero((R / "zero.bin").string(), {});
  apoyo::EscribeFichero((R / "block.bin").string(), Datos(2048, 3));
  // One byte more than a 2048-byte block, next to block.bin, which fills one exactly.
  apoyo::EscribeFichero((R / "docs/a\xC3\xB1o caf\xC3\xA9.txt").string(), Datos(2049, 4));
  apoyo::EscribeFichero((R / "docs/deep/big.dat").string(), Datos(300000, 5));
  apoyo::EscribeFichero((R / "docs/deep/deeper/x").string(), Datos(1, 6));
  if (NombreLargo)
    apoyo::EscribeFichero((R / (std::string(90, 'L') + ".txt")).string(), Datos(10, 7));
  // Must come last, since creating files changes the dates of their directories. UTC here and when
  // the image is made keeps the expected time text independent of the host's zone.
  Shell("TZ=UTC find " + Q(R.string()) + " -exec touch -h -d '2021-03-04 05:06:08' {} +");
}

// path -> size (-1 for directories) of a host tree.
std::map<std::string, int64_t> SegunHost(const fs::path& R) {
  // Keys are relative to R, in the form Ruta() gives, so the two maps can be compared directly.
  std::map<std::string, int64_t> m;
  for (auto& e : fs::recursive_directory_iterator(R))
    m[fs::relative(e.path(), R).string()] = e.is_directory() ? -1 : int64_t(e.file_size());
  return m;
}

// Directories get -1 because the size on the disc is that of their records and has no match on the
// host.
void Recorre(TArchivo& D, std::map<std::string, int64_t>& M) {
  for (auto& h : D.Hijos) {
    M[h->Ruta()] = h->EsDir() ? -1 : h->Long;
    if (h->EsDir()) Recorre(*h, M);
  }
}

std::map<std::string, int64_t> SegunNosotros(TSistema& S) {
  std::map<std::string, int64_t> m;
  Recorre(S.Root(), m);
  return m;
}

// path -> size of every entry isoinfo -l lists, versions cut off as we show them.
std::map<std::string, int64_t> SegunIsoinfo(const std::string& Img) {
  // Reads the listing line by line: a header sets the current directory and the entries after it
  // belong to that one. Lines that fit neither pattern are skipped.
  auto r = Shell("isoinfo -l -i " + Q(Img));
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  std::map<std::string, int64_t> m;
  std::istringstream in(r.Salida);
  std::string dir;
  // The captured part lacks the first slash but keeps the last, so dir + n is a full path:
  // "DOCS/DEEP/" + "BIG.DAT". For the root it is empty.
  std::regex cab("^Directory listing of /(.*)$");
  // Captures the type letter, the fourth number as the size, and the name after the bracket.
  std::regex ent("^([d-])\\S*\\s+\\d+\\s+\\d+\\s+\\d+\\s+(\\d+) .*\\]  (.*?) ?$");
  for (std::string l; std::getline(in, l);) {
    std::smatch x;
    if (std::regex_match(l, x, cab)) {
      dir = x[1];
    } else if (std::regex_match(l, x, ent)) {
      std::string n = x[3];
      // isoinfo lists these two in every directory, while our tree leaves them out.
      if (n == "." || n == "..") continue;
      // "BIG.DAT;1" becomes "BIG.DAT". Without a semicolon, find gives npos and the name stays
      // whole.
      n = n.substr(0, n.find(';'));
      m[dir + n] = x[1] == "d" ? -1 : std::stoll(x[2]);
    }
  }
  return m;
}

// True only if all the tools are there, so a test is skipped rather than failed on a host that
// lacks one.
bool Hay(const std::vector<const char*>& P) {
  for (auto* p : P)
    if (!apoyo::Existe(p)) return false;
  return true;
}

struct Caso {
  const char* Nombre;
  const char* Herramienta;
  std::string Opciones;
  bool NombreLargo;
  bool RockRidge;  // names from Rock Ridge rather than Joliet
};

// Names the case in test lists instead of dumping its bytes.
void PrintTo(const Caso& C, std::ostream* O) { *O << C.Nombre; }

class IsoOraculo : public testing::TestWithParam<Caso> {};

TEST_P(IsoOraculo, ArbolYContenidoComoLosPuso) {
  const Caso& c = GetParam();
  if (!Hay({c.Herramienta})) GTEST_SKIP() << c.Herramienta << " not installed";
  apoyo::TCarpeta t;
  Arbol(t.Ruta() / "src", c.NombreLargo);
  const std::string img = t / "cd.iso";
  const std::string make = std::string(c.Herramienta) == "xorriso"
                               ? "xorriso -as mkisofs -quiet "
                               : "genisoimage -quiet -input-charset utf-8 ";
  auto r = Shell("TZ=UTC " + make + c.Opciones + " -o " + Q(img) + " " + Q(t / "src") + " 2>&1");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;

  {
    auto d = AbreImagen(img);
    auto* s = dynamic_cast<TSis_ISO*>(d->Particiones.at(0).get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Joliet, !c.RockRidge);
    EXPECT_EQ(s->RockRidge, c.RockRidge);
    EXPECT_EQ(SegunNosotros(*s), SegunHost(t.Ruta() / "src"));
    TArchivo* f = BuscaRuta(s->Root(), "docs/deep/big.dat");
    ASSERT_TRUE(f);
    EXPECT_EQ(MomentoATexto(f->Momento), "2021-03-04 05:06:08");
  }

  // Through the command line, as a user would: the extracted tree is the one put in.
  fs::create_directory(t.Ruta() / "out");
  auto x = Ejecuta({"extract", img, "1", t / "out"});
  ASSERT_EQ(x.Codigo, 0) << x.Errores;
  EXPECT_EQ(Shell("diff -r " + Q(t / "src") + " " + Q(t / "out")).Codigo, 0);
  x = Ejecuta({"cat", img, "1:docs/deep/big.dat"});
  EXPECT_EQ(std::vector<uint8_t>(x.Salida.begin(), x.Salida.end()), Datos(300000, 5));
  x = Ejecuta({"ls", "-R", "--json", img});
  EXPECT_NE(x.Salida.find("{\"partition\":1,\"path\":\"docs/deep/deeper/x\",\"name\":\"x\","
                          "\"type\":\"file\",\"size\":1,\"mtime\":\"2021-03-04T05:06:08\""),
            std::string::npos)
      << x.Salida;
  x = Ejecuta({"info", img});
  EXPECT_NE(x.Salida.find("Sistema=ISO 9660 / Joliet\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Herramientas, IsoOraculo,
    testing::Values(Caso{"genisoimage_J_r", "genisoimage", "-J -r", false, true},
                    Caso{"genisoimage_joliet_long", "genisoimage", "-J -joliet-long", true, false},
                    Caso{"xorriso_R_J", "xorriso", "-R -J -joliet-long", true, true}),
    [](const testing::TestParamInfo<Caso>& I) { return std::string(I.param.Nombre); });

TEST(IsoOraculoNivel1, NombresComoLosDaIsoinfo) {
  if (!Hay({"genisoimage", "isoinfo"})) GTEST_SKIP() << "genisoimage not installed";
  apoyo::TCarpeta t;
  Arbol(t.Ruta() / "src", false);
  const std::string img = t / "cd.iso";
  auto r =
      Shell("genisoimage -quiet -input-charset utf-8 -o " + Q(img) + " " + Q(t / "src") + " 2>&1");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
  {
    auto d = AbreImagen(img);
    auto* s = dynamic_cast<TSis_ISO*>(d->Particiones.at(0).get());
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->Joliet);
    const auto segun = SegunIsoinfo(img);
    EXPECT_EQ(SegunNosotros(*s), segun);
    EXPECT_TRUE(segun.count("DOCS/DEEP/BIG.DAT")) << "isoinfo listing not understood";
  }
  // Level-1 names are looked up whatever the case typed.
  for (const char* ruta : {"1:DOCS/DEEP/BIG.DAT", "1:docs/Deep/big.dat"}) {
    auto x = Ejecuta({"cat", img, ruta});
    EXPECT_EQ(std::vector<uint8_t>(x.Salida.begin(), x.Salida.end()), Datos(300000, 5)) << ruta;
  }
  auto x = Ejecuta({"ls", img, "1:docs/deep/*.dat"});
  EXPECT_EQ(x.Salida.substr(x.Salida.find(" 1:")), " 1:DOCS/DEEP/BIG.DAT\n");
}

// Checks a long content as it streams past: its length and bytes at chosen offsets.
class TMarcas : public TStream {
 public:
  // M gives, for each offset, the text expected there. Nothing is stored but those bytes, so
  // gigabytes can pass through.
  explicit TMarcas(std::map<uint64_t, std::string> M) : M_(std::move(M)) {}
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  // Collects byte by byte, so a mark split between two writes is still joined, provided the writes
  // come in order.
  void WriteAt(uint64_t Pos, std::span<const uint8_t> B) override {
    for (auto& [o, s] : M_)
      for (size_t i = 0; i < s.size(); ++i)
        if (o + i >= Pos && o + i < Pos + B.size()) Vistos[o] += char(B[size_t(o + i - Pos)]);
    // The furthest end written, not a sum as gaps would shorten it.
    N = std::max<uint64_t>(N, Pos + B.size());
  }
  uint64_t Size() override { return N; }
  void SetSize(uint64_t) override {}
  uint64_t N = 0;
  // A mark never reached has no key here, so comparing with the expected map fails for it as well
  // as for wrong bytes.
  std::map<uint64_t, std::string> Vistos;

 private:
  std::map<uint64_t, std::string> M_;
};

TEST(IsoOraculoXorriso, FicheroDeMasDeCuatroGiBEnVariasExtensiones) {
  if (!Hay({"xorriso", "dd", "truncate"})) GTEST_SKIP() << "xorriso not installed";
  apoyo::TCarpeta t;
  const fs::path src = t.Ruta() / "src";
  fs::create_directories(src);
  // Sparse on the host, and kept sparse in the image: a few MiB of real disk use.
  const uint64_t largo = (uint64_t(4) << 30) + 8192 + 5;
  // The length is 2^32 + 8197. "SPANS" has four bytes before the 4 GiB offset and one at it, so a
  // position cut to 32 bits would misplace its last letter.
  const std::map<uint64_t, std::string> marcas = {
      {0, "FIRST"}, {(uint64_t(4) << 30) - 4, "SPANS"}, {largo - 5, "LAST!"}};
  ASSERT_EQ(
      Shell("truncate -s " + std::to_string(largo) + " " + Q((src / "big.bin").string())).Codigo,
      0);
  // notrunc is needed because dd would otherwise cut the file after the bytes it writes, losing
  // the length set above.
  for (auto& [o, s] : marcas)
    Shell("printf " + s + " | dd of=" + Q((src / "big.bin").string()) +
          " bs=1 seek=" + std::to_string(o) + " conv=notrunc status=none");
  // A small neighbour, to show that joining the extents of big.bin does not swallow or shift
  // another file.
  apoyo::EscribeFichero((src / "after.txt").string(), Datos(3, 1));
  const std::string img = t / "big.iso";
  // The image goes through a pipe so that dd can leave holes for blocks of zeros. fullblock makes
  // it gather whole 1 MiB blocks, as a pipe may hand over less per read.
  auto r =
      Shell("xorriso -as mkisofs -quiet -iso-level 3 -R -J -o - " + Q(src.string()) +
            " 2>/dev/null | dd of=" + Q(img) + " bs=1M iflag=fullblock conv=sparse status=none");
  ASSERT_EQ(r.Codigo, 0) << r.Errores;

  auto d = AbreImagen(img);
  TSistema& s = *d->Particiones.at(0);
  ASSERT_TRUE(dynamic_cast<TSis_ISO*>(&s));
  // Two entries, although big.bin has several records.
  ASSERT_EQ(s.Root().Hijos.size(), 2u);
  TArchivo* big = BuscaRuta(s.Root(), "big.bin");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->Long, int64_t(largo));
  EXPECT_GE(big->Datos<TSis_ISO::TCallBack>().Mas.size(), 1u);  // recorded in several
  TMarcas m(marcas);
  big->Lee(m);
  EXPECT_EQ(m.N, largo);
  EXPECT_EQ(m.Vistos, marcas);
  TMemoryStream a;
  BuscaRuta(s.Root(), "after.txt")->Lee(a);
  EXPECT_EQ(a.Data, Datos(3, 1));
}

}  // namespace
