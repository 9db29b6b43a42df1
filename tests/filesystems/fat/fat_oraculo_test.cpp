// FAT volumes made by mkfs.fat and filled by mtools, read back and compared with what
// mtools reports; every write checked by fsck.fat and by mtools afterwards.
#include <filesystem>
#include <fstream>
#include <random>

#include "core/registros.h"
#include "core/transferencia.h"
#include "tests/filesystems/fat/fat_apoyo.h"

using namespace fatprueba;
namespace fs = std::filesystem;

namespace {

// One row of the suite's parameters. Cluster must agree with Opciones, because Arbol derives its
// boundary sizes from it: "-s 4" means 4 sectors of 512, so 2048.
struct TVolumen {
  int Fat;
  int Kib;
  const char* Opciones;
  uint32_t Cluster;  // bytes per cluster the options give
};

// The seed fixes the content, so a test can call this again with the same arguments to get the
// expected bytes instead of keeping them.
std::vector<uint8_t> Bytes(size_t N, uint32_t Semilla) {
  std::vector<uint8_t> v(N);
  std::mt19937 g(Semilla);
  for (auto& b : v) b = uint8_t(g());
  return v;
}

// The host tree copied onto every volume: long and non-ASCII names, nesting, a
// directory of 300 files, sizes around the sector and cluster boundaries.
void Arbol(const std::string& Raiz, uint32_t Cluster, bool Grande) {
  fs::create_directories(Raiz + "/dir one/sub dir two");
  apoyo::EscribeFichero(Raiz + "/Long File Name.bin", Bytes(5000, 1));
  apoyo::EscribeFichero(Raiz + "/Ünïcödé Fïlé Nämé.txt", Bytes(100, 2));
  apoyo::EscribeFichero(Raiz + "/README.TXT", Bytes(77, 3));
  apoyo::EscribeFichero(Raiz + "/dir one/sub dir two/deep.file.name.tar.gz", Bytes(1234, 4));
  apoyo::EscribeFichero(Raiz + "/dir one/日本語のファイル名.txt", Bytes(10, 5));
  // With Cluster = 2048 the last four sizes are 2047, 2048, 2049 and 6151. With 512 several sizes
  // repeat (511, 512, 513), and the index in the name keeps those files apart.
  const size_t tams[] = {0, 1, 511, 512, 513, Cluster - 1, Cluster, Cluster + 1, 3 * Cluster + 7};
  for (int i = 0; i < int(std::size(tams)); ++i)
    apoyo::EscribeFichero(
        Raiz + "/dir one/size " + std::to_string(i) + " of " + std::to_string(tams[i]) + " bytes",
        Bytes(tams[i], 10 + uint32_t(i)));
  // The member files run from 0 to 897 bytes. The FAT12 volume goes without this directory, so a
  // test that uses it must allow for its absence.
  if (Grande) {
    fs::create_directories(Raiz + "/Three hundred");
    for (int k = 0; k < 300; ++k)
      apoyo::EscribeFichero(Raiz + "/Three hundred/member file " + std::to_string(k) + ".dat",
                            Bytes(size_t(k * 3), uint32_t(100 + k)));
  }
  // This comes last because creating files inside a directory changes the directory's own date.
  // The seconds are even because FAT keeps write times in steps of two seconds; an odd value would
  // not come back the same.
  apoyo::Shell("find " + Q(Raiz) + " -exec touch -d '2021-03-04 05:06:08' {} +");
}

// gtest builds a new fixture for each test, so each one starts from a freshly formatted and filled
// volume and may change it freely. The tests write through the program or the model, then ask
// Fsck, RutasMtools and Compara about the image file on disk.
class FatOraculo : public ::testing::TestWithParam<TVolumen> {
 protected:
  void SetUp() override {
    FAT_NECESITA_HERRAMIENTAS();
    const TVolumen v = GetParam();
    img = dir / "vol.img";
    Formatea(img, v.Fat, v.Kib, v.Opciones);
    Arbol(dir / "src", v.Cluster, v.Fat != 12);
    ASSERT_EQ(M("mcopy -s -m -i " + Q(img) + " " + Q(dir / "src") + "/* ::/").Codigo, 0);
    // These attributes are expected again in ListadoYContenidoComoMtools, together with the
    // archive bit.
    ASSERT_EQ(M("mattrib -i " + Q(img) + " +r +h '::/README.TXT'").Codigo, 0);
    ASSERT_EQ(M("mattrib -i " + Q(img) + " +s '::/Long File Name.bin'").Codigo, 0);
    // The volume must pass before the test touches it, so that a later complaint points to the
    // writes made by the test.
    ASSERT_EQ(Fsck(img), "");
  }
  // Our tree and mtools' view agree: paths, and every file's bytes as mcopy extracts them.
  void Compara() {
    std::set<std::string> nuestras;
    {
      auto d = AbreImagen(img);  // closed again before the tools open the image
      Rutas(d->Particiones[0]->Root(), "", nuestras);
    }
    EXPECT_EQ(nuestras, RutasMtools(img));
    // A test may call Compara several times. Each call extracts into new directories (m0 and s0,
    // then m1 and s1), since a file left from an earlier call and deleted from the volume since
    // would spoil the diff.
    const std::string a = dir / ('m' + std::to_string(n)), b = dir / ('s' + std::to_string(n));
    ++n;
    fs::create_directories(a);
    fs::create_directories(b);
    // Here the pattern is inside the quotes: mtools has to expand it against the volume, not the
    // shell against the host.
    ASSERT_EQ(M("mcopy -s -n -i " + Q(img) + " '::/*' " + Q(a) + " 2>&1").Codigo, 0);
    auto r = apoyo::Ejecuta({"extract", img, "1", b});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(apoyo::Shell("diff -r " + Q(a) + " " + Q(b)).Codigo, 0) << "extracted trees differ";
  }
  apoyo::TCarpeta dir;
  std::string img;
  int n = 0;
};

TEST_P(FatOraculo, ListadoYContenidoComoMtools) {
  Compara();
  // The model works on a copy of the image in memory, so the file stays free for the commands run
  // further down.
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(Lee(img), "v.img"));
  TSis_VFAT& f = Fat(*d);
  EXPECT_EQ(int(f.Tipo()), GetParam().Fat == 12 ? 0 : GetParam().Fat == 16 ? 1 : 2);
  TArchivo& raiz = f.Root();
  const double cuando = FechaAMomento(2021, 3, 4, 5, 6, 8);
  // Sizes, dates and attributes of what was copied.
  TArchivo* r = BuscaRuta(raiz, "README.TXT");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Long, 77);
  EXPECT_EQ(r->Atributos, atArc | atRO | atOcu);
  EXPECT_NEAR(r->Momento, cuando, 1e-6);
  TArchivo* l = BuscaRuta(raiz, "Long File Name.bin");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->Atributos, atArc | atSys);
  TArchivo* s = BuscaRuta(raiz, "dir one");
  ASSERT_TRUE(s && s->EsDir());
  for (auto& h : s->Hijos)
    if (!h->EsDir()) {
      const std::string n = h->Nombre;
      // The name carries the expected size. In "size 4 of 513 bytes" the text " of " is at 6 and "
      // bytes" at 13, so substr(10, 3) gives "513".
      if (n.rfind("size ", 0) == 0) {
        EXPECT_EQ(std::to_string(h->Long),
                  n.substr(n.find(" of ") + 4, n.find(" bytes") - n.find(" of ") - 4));
      }
      EXPECT_NEAR(h->Momento, cuando, 1e-6) << n;
    }
  // The command line lists every entry once.
  auto ls = apoyo::Ejecuta({"ls", "-R", "--json", img});
  ASSERT_EQ(ls.Codigo, 0) << ls.Errores;
  // Each row has one "path" key, so counting the keys counts the entries, directories included, as
  // RutasMtools does.
  size_t filas = 0;
  for (size_t p = ls.Salida.find("\"path\""); p != std::string::npos;
       p = ls.Salida.find("\"path\"", p + 1))
    ++filas;
  EXPECT_EQ(filas, RutasMtools(img).size());
}

// The steps build on each other: the later renames, deletes and the move need the files inserted
// first. Fsck runs after each command, so a failure shows which one caused it.
TEST_P(FatOraculo, EscriturasQueFsckYMtoolsAceptan) {
  const std::string h = dir / "h";
  fs::create_directories(h);
  // Each name is a different case for the short alias: blanks, letters outside ASCII, characters
  // that 8.3 names forbid, several dots. The size also serves as the seed of the content.
  const std::vector<std::pair<std::string, size_t>> nuevos = {
      {"A new file with a long name.text", 7000},
      {"UPPER.TXT", 10},
      {"lower.txt", 20},
      {"Ça et là — ünïcödé.md", 3000},
      {"empty file", 0},
      {"a+b,c;d=e.dat", 1},
      {"  leading spaces.txt", 2},
      {"x.y.z.w", 33}};
  std::vector<std::string> args = {"insert", img, "1"};
  for (auto& [nom, t] : nuevos) {
    apoyo::EscribeFichero(h + "/" + nom, Bytes(t, uint32_t(t)));
    args.push_back(h + "/" + nom);
  }
  auto r = apoyo::Ejecuta(args);
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "");
  for (auto& [nom, t] : nuevos) {
    // mtype's output is compared as a whole string with its length, so zero bytes count as well,
    // and the empty file must give "".
    auto m = M("mtype -i " + Q(img) + " " + Q("::/" + nom));
    EXPECT_EQ(m.Codigo, 0) << nom;
    auto b = Bytes(t, uint32_t(t));
    EXPECT_EQ(m.Salida, std::string(b.begin(), b.end())) << nom;
  }
  // The short entry alone for an upper-case 8.3 name; an alias and a long name otherwise.
  auto mdir = M("mdir -a -i " + Q(img) + " ::/").Salida;
  EXPECT_NE(mdir.find("UPPER    TXT        10"), std::string::npos) << mdir;
  // The characters + , ; = become underscores, giving A_B_C_D_E. That is nine characters, too many
  // for a short name, so the first six are kept and ~1 is added.
  EXPECT_NE(mdir.find("A_B_C_~1 DAT"), std::string::npos) << mdir;
  // Blanks are dropped from the alias and the extension is cut to three letters: "A new
  // file....text" becomes ANEWFI~1 TEX.
  EXPECT_NE(mdir.find("ANEWFI~1 TEX"), std::string::npos) << mdir;
  Compara();

  // Into a subdirectory, a rename, a delete, then the whole directory with children.
  r = apoyo::Ejecuta({"insert", img, "1:dir one/sub dir two", h + "/lower.txt"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "");
  r = apoyo::Ejecuta({"rename", img, "1:Long File Name.bin", "Renamed with another long name.bin"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "");
  // Only the case changes, so the new name matches the file's own entry and must not be refused as
  // a duplicate. The file is also read-only and hidden since SetUp.
  r = apoyo::Ejecuta({"rename", img, "1:README.TXT", "readme.txt"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "");
  r = apoyo::Ejecuta({"rm", img, "1:UPPER.TXT", "1:dir one/sub dir two/deep.file.name.tar.gz"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "");
  auto rutas = RutasMtools(img);
  EXPECT_TRUE(rutas.count("/Renamed with another long name.bin"));
  EXPECT_FALSE(rutas.count("/Long File Name.bin"));
  EXPECT_FALSE(rutas.count("/UPPER.TXT"));
  EXPECT_TRUE(rutas.count("/readme.txt"));
  EXPECT_TRUE(rutas.count("/dir one/sub dir two/lower.txt"));
  Compara();
  // By now the directory holds files of many sizes and a subdirectory with lower.txt in it, so the
  // delete has to go down more than one level.
  r = apoyo::Ejecuta({"rm", "-r", img, "1:dir one"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "") << "children of a deleted directory left allocated";
  Compara();

  // Moving through the model (the command line has no move): a file and a directory.
  {
    // Changes land in the memory stream only. The image file keeps its old content until the
    // stream's Data is written over it, which has to come before Fsck and mtools look.
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(Lee(img), "v.img"), true);
    TArchivo& raiz = d->Particiones[0]->Root();
    // FAT12 has no such directory, so destino is null there and the move is not tried.
    TArchivo* destino = GetParam().Fat == 12 ? nullptr : BuscaRuta(raiz, "Three hundred");
    if (destino) {
      // An alias basis that mtools used 300 times already in that directory.
      TMemoryStream st(Bytes(900, 9));
      destino->EscribeEn(st, "member file 999.dat");
      BuscaRuta(raiz, "x.y.z.w")->Mueve(*destino);
      auto* t = dynamic_cast<TMemoryStream*>(&dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo());
      apoyo::EscribeFichero(img, t->Data);
      EXPECT_EQ(Fsck(img), "");
      EXPECT_TRUE(RutasMtools(img).count("/Three hundred/x.y.z.w"));
      auto b = Bytes(900, 9);
      EXPECT_EQ(M("mtype -i " + Q(img) + " '::/Three hundred/member file 999.dat'").Salida,
                std::string(b.begin(), b.end()));
    }
  }
}

// Directories made through the model: "." and "..", long names, nesting, a file in
// them, then one removed with its content.
TEST_P(FatOraculo, DirectoriosNuevosQueFsckYMtoolsAceptan) {
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(Lee(img), "v.img"), true);
  TArchivo& raiz = d->Particiones[0]->Root();
  TSistema& s = raiz.Sistema();
  TArchivo& a = s.CreaDirectorio(raiz, "A new directory with a long name");
  TArchivo& b = s.CreaDirectorio(a, "NESTED");
  TArchivo& c = s.CreaDirectorio(*BuscaRuta(raiz, "dir one"), "otro ñ");
  TMemoryStream st(Bytes(3000, 5));
  b.EscribeEn(st, "inside.bin");
  // Names that differ only in case are the same name in FAT. The refused attempt comes before the
  // image is saved, so Fsck also covers what it left behind.
  EXPECT_THROW(s.CreaDirectorio(raiz, "a new directory with a LONG name"), ESistema);
  s.CreaDirectorio(c, "to be removed").EscribeEn(st, "gone.txt");
  // The directory still holds gone.txt; its clusters must be freed too, or Fsck would report them.
  BuscaRuta(c, "to be removed")->Borra();
  auto* m = dynamic_cast<TMemoryStream*>(&dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo());
  apoyo::EscribeFichero(img, m->Data);
  EXPECT_EQ(Fsck(img), "");
  auto rutas = RutasMtools(img);
  EXPECT_TRUE(rutas.count("/A new directory with a long name/NESTED/inside.bin"));
  EXPECT_TRUE(rutas.count("/dir one/otro ñ/"));
  EXPECT_FALSE(rutas.count("/dir one/otro ñ/to be removed/"));
  auto b2 = Bytes(3000, 5);
  EXPECT_EQ(
      M("mtype -i " + Q(img) + " '::/A new directory with a long name/NESTED/inside.bin'").Salida,
      std::string(b2.begin(), b2.end()));
  Compara();
}

// Lookup by path as FAT readers do it: any case, and the 8.3 aliases mtools gave.
TEST_P(FatOraculo, RutasSinMayusculasYAlias) {
  auto d = AbreImagen(img);
  TSis_VFAT& f = Fat(*d);
  TArchivo& raiz = f.Root();
  // Beyond case and aliases, the paths try a leading, a doubled and a trailing slash, and a file
  // used as if it were a directory, which must find nothing.
  const struct {
    const char* Ruta;
    const char* Es;  // the path found, empty for none
  } casos[] = {
      {"readme.txt", "README.TXT"},
      {"long file name.BIN", "Long File Name.bin"},
      {"LONGFI~1.BIN", "Long File Name.bin"},
      {"DIR ONE/SUB DIR TWO/DEEP.FILE.NAME.TAR.GZ", "dir one/sub dir two/deep.file.name.tar.gz"},
      {"/dir one//subdir~1/", "dir one/sub dir two"},
      {"ÜNÏCÖDÉ FÏLÉ NÄMÉ.TXT", "Ünïcödé Fïlé Nämé.txt"},
      {"README.TXT/x", ""},
      {"dir one/nothing", ""}};
  for (auto& c : casos) {
    TArchivo* a = f.BuscaRuta(raiz, c.Ruta);
    // A null result becomes "", the mark for not found. Otherwise Ruta gives the stored spelling,
    // whatever case or alias was asked for.
    EXPECT_EQ(a ? a->Ruta() : std::string(), c.Es) << c.Ruta;
  }
}

TEST_P(FatOraculo, SinEspacioNoCambiaNada) {
  const auto antes = Lee(img);
  const std::string grande = dir / "grande.bin";
  // The file is as large as the whole volume (1440 * 1024 = 1474560 bytes for FAT12), so it cannot
  // fit beside the FATs and the directories.
  apoyo::EscribeFichero(grande, std::vector<uint8_t>(size_t(GetParam().Kib) * 1024, 0x5A));
  auto r = apoyo::Ejecuta({"insert", img, "1", grande});
  EXPECT_NE(r.Codigo, 0);
  EXPECT_NE(r.Errores.find("No hay espacio"), std::string::npos) << r.Errores;
  EXPECT_TRUE(Lee(img) == antes) << "a failed insert changed the volume";
}

// The sizes suit the FAT type, which depends on the cluster count: 16 MiB in 2048-byte clusters
// gives about 8000, within FAT16's range, and 40 MiB in 512-byte clusters gives some 80000, above
// the 65524 where FAT16 ends.
INSTANTIATE_TEST_SUITE_P(Tipos, FatOraculo,
                         ::testing::Values(TVolumen{12, 1440, "", 512},
                                           TVolumen{16, 16384, "-s 4", 2048},
                                           TVolumen{32, 40960, "-s 1", 512}),
                         [](const auto& i) { return "FAT" + std::to_string(i.param.Fat); });

// mtools keeps a lower-case 8.3 name as a short entry with the case flags, its letters
// in code page 850: it is shown and extracted as written.
TEST(FatOraculoNombres, MinusculasDeMtools) {
  FAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta dir;
  const std::string img = dir / "n.img";
  Formatea(img, 12, 1440);
  // The flags are separate for base and extension: the names have both parts in small letters,
  // only the base, only the extension, and letters outside ASCII.
  for (const char* n : {"hello.txt", "lower.TXT", "UPPER.txt", "ñandú.txt"}) {
    apoyo::EscribeFichero(dir / n, {'x'});
    ASSERT_EQ(M("mcopy -i " + Q(img) + " " + Q(dir / n) + " ::/").Codigo, 0);
  }
  std::set<std::string> nuestras;
  auto d = AbreImagen(img);
  Rutas(d->Particiones[0]->Root(), "", nuestras);
  EXPECT_EQ(nuestras,
            (std::set<std::string>{"/hello.txt", "/lower.TXT", "/UPPER.txt", "/ñandú.txt"}));
  // mdir's bare listing lowers ASCII letters only (its full listing shows "ñandú").
  const auto m = RutasMtools(img);
  for (const char* n : {"/hello.txt", "/lower.TXT", "/UPPER.txt"}) EXPECT_TRUE(m.count(n)) << n;
}

// What the volume tells of itself: type, label, serial number, cluster size, free space.
TEST(FatOraculoNombres, PropiedadesDelVolumen) {
  FAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta dir;
  const struct {
    int Fat, Kib;
    const char* Opciones;
    const char* Cluster;
  } casos[] = {
      {12, 1440, "-s 4", "2.048"}, {16, 16384, "-s 4", "2.048"}, {32, 40960, "-s 1", "512"}};
  for (auto& c : casos) {
    const std::string img = dir / ('p' + std::to_string(c.Fat) + ".img");
    Formatea(img, c.Fat, c.Kib, std::string(c.Opciones) + " -n 'MY LABEL' -i 1234ABCD");
    auto d = AbreImagen(img);
    TSis_VFAT& f = Fat(*d);
    TLineas l;
    f.LeerProps(l);
    // A set makes the check independent of the order of the properties and lets the volume report
    // others too.
    const std::set<std::string> p(l.begin(), l.end());
    for (const std::string& e :
         {"Tipo=FAT" + std::to_string(c.Fat), std::string("Etiqueta=MY LABEL"),
          std::string("Número de serie=1234-ABCD"), "Bytes por cluster=" + std::string(c.Cluster)})
      EXPECT_TRUE(p.count(e)) << c.Fat << ": " << e;
    uint64_t total, libre;
    f.Espacio(total, libre);
    EXPECT_GT(libre, 0u);
  }
}

// A full fixed root refuses and writes nothing; a full subdirectory grows by a cluster.
TEST(FatOraculoDirectorios, RaizLlenaYSubdirectorioQueCrece) {
  FAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta dir;
  const std::string img = dir / "f.img";
  // The root gets 16 entries. SUB takes one and F0 to F14 the other 15, each a plain upper-case
  // name that needs a single slot.
  Formatea(img, 12, 1440, "-r 16");
  ASSERT_EQ(M("mmd -i " + Q(img) + " ::/SUB").Codigo, 0);
  const std::string h = dir / "h";
  fs::create_directories(h);
  std::vector<std::string> args = {"insert", img, "1"};
  for (int i = 0; i < 15; ++i) {
    apoyo::EscribeFichero(h + "/F" + std::to_string(i), {uint8_t(i)});
    args.push_back(h + "/F" + std::to_string(i));
  }
  ASSERT_EQ(apoyo::Ejecuta(args).Codigo, 0);
  EXPECT_EQ(Fsck(img), "");
  const auto antes = Lee(img);
  apoyo::EscribeFichero(h + "/one more", {1, 2, 3});
  auto r = apoyo::Ejecuta({"insert", img, "1", h + "/one more"});
  EXPECT_NE(r.Codigo, 0);
  EXPECT_NE(r.Errores.find("El directorio raíz está lleno"), std::string::npos) << r.Errores;
  EXPECT_TRUE(Lee(img) == antes);

  // 512-byte clusters hold 16 slots: forty long names need several more clusters.
  args = {"insert", img, "1:SUB"};
  // Each name has 30 or 31 characters: three long-name slots of 13 characters plus the short
  // entry. Forty files take 160 slots, and with "." and ".." the directory needs 11 clusters.
  for (int i = 0; i < 40; ++i) {
    const std::string n = h + "/a long name that needs slots " + std::to_string(i);
    apoyo::EscribeFichero(n, Bytes(size_t(i * 10), uint32_t(i)));
    args.push_back(n);
  }
  r = apoyo::Ejecuta(args);
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "");
  auto rutas = RutasMtools(img);
  for (int i = 0; i < 40; ++i)
    EXPECT_TRUE(rutas.count("/SUB/a long name that needs slots " + std::to_string(i))) << i;
}

// A random run of inserts, deletes, renames and moves on one volume, checked by
// fsck.fat after every step and against mtools at the end.
TEST(FatOraculoAleatorio, SecuenciaComprobadaPasoAPaso) {
  FAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta dir;
  const std::string img = dir / "r.img";
  Formatea(img, 16, 8192, "-s 2");
  ASSERT_EQ(M("mmd -i " + Q(img) + " ::/ALPHA ::/ALPHA/BETA ::/GAMMA").Codigo, 0);
  // With a fixed seed each run makes the same steps, so a failing one can be repeated.
  std::mt19937 g(7);
  // Holds files only. The four directories in dirs are never changed by the steps and are added to
  // the expected paths at the end.
  std::map<std::string, std::vector<uint8_t>> esperado;  // path -> content
  const std::vector<std::string> dirs = {"", "ALPHA", "ALPHA/BETA", "GAMMA"};
  for (int paso = 0; paso < 60; ++paso) {
    // Each step opens the image anew, so it also reads back what the previous step wrote.
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(Lee(img), "r.img"), true);
    TArchivo& raiz = d->Particiones[0]->Root();
    // With no files left only an insert is possible; algun would otherwise divide by a size of
    // zero.
    const int op = esperado.empty() ? 0 : int(g() % 4);
    auto algun = [&] {
      auto it = esperado.begin();
      std::advance(it, long(g() % esperado.size()));
      return it->first;
    };
    const std::string padre = dirs[g() % dirs.size()];
    std::string desc;
    if (op == 0) {
      // The step number makes each name unique, here and in the renames, so no insert, rename or
      // move can meet an existing name.
      const std::string nom =
          (g() % 3 == 0 ? "SHORT" + std::to_string(paso) + ".BIN"
                        : "Random file number " + std::to_string(paso) + " ñ.dat");
      auto datos = Bytes(g() % 9000, uint32_t(paso));
      TMemoryStream st(datos);
      BuscaRuta(raiz, padre)->EscribeEn(st, nom);
      esperado[(padre.empty() ? "" : padre + "/") + nom] = datos;
      desc = "insert " + nom;
    } else if (op == 1) {
      const std::string p = algun();
      BuscaRuta(raiz, p)->Borra();
      esperado.erase(p);
      desc = "delete " + p;
    } else if (op == 2) {
      const std::string p = algun();
      TArchivo* a = BuscaRuta(raiz, p);
      const std::string nuevo = "renamed " + std::to_string(paso) + (g() % 2 ? ".LONGEXT" : "");
      a->SetNombreWin(nuevo);
      a->Actualiza();
      // Keeps the directory part: for "ALPHA/x" the last slash is at 5, so substr(0, 6) gives
      // "ALPHA/"; for a file in the root it gives "".
      const std::string q =
          p.substr(0, p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1) +
          nuevo;
      esperado[q] = esperado[p];
      esperado.erase(p);
      desc = "rename " + p + " -> " + q;
    } else {
      const std::string p = algun();
      TArchivo* a = BuscaRuta(raiz, p);
      TArchivo* dst = BuscaRuta(raiz, padre);
      // The file is already in that directory: the step ends here with nothing changed, nothing
      // written and no check.
      if (a->Padre == dst) continue;
      a->Mueve(*dst);
      const std::string q = (padre.empty() ? "" : padre + "/") + a->Nombre;
      esperado[q] = esperado[p];
      esperado.erase(p);
      desc = "move " + p + " -> " + q;
    }
    auto* m = dynamic_cast<TMemoryStream*>(&dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo());
    // Saves the result for Fsck and as the input of the next step.
    apoyo::EscribeFichero(img, m->Data);
    ASSERT_EQ(Fsck(img), "") << "after step " << paso << ": " << desc;
  }
  // The comparison is exact, so a file left behind by a delete or a move fails as surely as a
  // missing one. Directories end in a slash, as RutasMtools gives them.
  std::set<std::string> rutas;
  for (auto& [p, c] : esperado) rutas.insert("/" + p);
  for (auto& dn : dirs)
    if (!dn.empty()) rutas.insert("/" + dn + "/");
  EXPECT_EQ(RutasMtools(img), rutas);
  for (auto& [p, c] : esperado) {
    auto t = M("mtype -i " + Q(img) + " " + Q("::/" + p));
    EXPECT_EQ(t.Salida, std::string(c.begin(), c.end())) << p;
  }
}

}  // namespace
