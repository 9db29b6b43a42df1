// The Apple partition map on maps built byte by byte (the walk, the status bits, block
// translation over 2048-byte sectors, refusals) and on disks made by genisoimage's
// hybrids and by parted with hformat per partition.
#include "schemes/apm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/disco_no.h"
#include "core/imagen_raw.h"
#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "filesystems/hfs/hfs.h"
#include "tests/support/apoyo.h"
#include "tests/support/imagen_prueba.h"

namespace fs = std::filesystem;
using apoyo::Ejecuta;
using apoyo::Shell;

namespace {

using TBytes = std::vector<uint8_t>;

// One map entry as a test describes it. The defaults make it a signed, usable partition of 30
// blocks, so most cases give only a type and a start.
struct TEntradaAPM {
  const char* Tipo;
  uint32_t Inicio;
  uint32_t Estado = 0x33;
  bool Firma = true;
  uint32_t Bloques = 30;
};

// A disk of Bloques 512-byte blocks: the driver descriptor and the map from block 1,
// the entry count of the first entry being Cuenta (0: the number of entries).
TBytes Mapa(size_t Bloques, const std::vector<TEntradaAPM>& E, uint32_t Cuenta = 0) {
  // All zeros at first: a block after the last entry has no "PM", and that ends the walk. Entry i
  // goes to block i + 1, so the disk needs at least E.size() + 1 blocks.
  TBytes d(Bloques * 512, 0);
  d[0] = 'E', d[1] = 'R';
  lec::PonBe16(&d[2], 512);
  for (size_t i = 0; i < E.size(); ++i) {
    uint8_t* e = &d[512 * (i + 1)];
    if (E[i].Firma) e[0] = 'P', e[1] = 'M';
    lec::PonBe32(e + 4, Cuenta ? Cuenta : uint32_t(E.size()));
    lec::PonBe32(e + 8, E[i].Inicio);
    lec::PonBe32(e + 12, E[i].Bloques);
    // Copied without its terminator; the zeros already in the block end the string.
    std::memcpy(e + 48, E[i].Tipo, std::strlen(E[i].Tipo));
    lec::PonBe32(e + 88, E[i].Estado);
  }
  return d;
}

// Opens D as a medium with sectors of 2^LSector bytes through the scheme registry. The 400 blocks
// of a map are 400 sectors at LSector 9 and 100 at 11, the bytes being the same.
std::unique_ptr<TDisco> Abre(const TBytes& D, int32_t LSector = 9) {
  auto h = std::make_unique<TIm_Prueba>(std::make_unique<TMemoryStream>(D, "mac.img"));
  h->PonLSector(LSector);
  h->PonNSects(int64_t(D.size() >> LSector));
  return AbreEsquema(std::move(h));
}

std::vector<int64_t> Inicios(const TDisco& D) {
  std::vector<int64_t> r;
  for (auto& p : D.Particiones) r.push_back(SectorInicial(*p));
  return r;
}

TEST(APM, RecorridoYBitsDeEstado) {
  struct Caso {
    const char* Que;
    std::vector<TEntradaAPM> E;
    uint32_t Cuenta;
    std::vector<int64_t> Inicios;  // of the partitions listed; -1: the whole disk
  };
  // The status cases show which bits count. 0x13 is listed, while 0x03, 0x11 and 0x12 each lack
  // one of its three bits and are not; 0x7F has them all and its other bits do not matter. A
  // missing "PM" ends the walk, so the good entry at 300 after it is never reached. Of the
  // overlapping pair, blocks 64-163 and 100-129, both stay listed.
  const Caso casos[] = {
      {"map, HFS, HFS",
       {{"Apple_partition_map", 1}, {"Apple_HFS", 64}, {"Apple_HFS", 200}},
       0,
       {64, 200}},
      {"the third entry lacks PM",
       {{"Apple_HFS", 64}, {"Apple_HFS", 100}, {"Apple_HFS", 200, 0x33, false}, {"Apple_HFS", 300}},
       0,
       {64, 100}},
      {"the first entry counts two",
       {{"Apple_HFS", 64}, {"Apple_HFS", 100}, {"Apple_HFS", 200}},
       2,
       {64, 100}},
      {"status bits",
       {{"Apple_HFS", 10, 0x13},
        {"Apple_HFS", 20, 0x03},
        {"Apple_HFS", 30, 0x11},
        {"Apple_HFS", 40, 0x12},
        {"Apple_HFS", 50, 0x7F}},
       0,
       {10, 50}},
      {"drivers only",
       {{"Apple_partition_map", 1}, {"Apple_Driver43", 64}, {"Apple_Free", 100}},
       0,
       {-1}},
      {"a count past 64 stops at 64", {{"Apple_HFS", 70}}, 1000, {70}},
      {"overlapping entries",
       {{"Apple_HFS", 64, 0x33, true, 100}, {"Apple_HFS", 100}},
       0,
       {64, 100}},
  };
  // Map entries lie 512 bytes apart whatever the medium's sectors are, so both sizes must give the
  // same starts.
  for (int32_t l : {9, 11})
    for (auto& c : casos) {
      SCOPED_TRACE(std::string(c.Que) + (l == 11 ? " on 2048-byte sectors" : ""));
      auto d = Abre(Mapa(400, c.E, c.Cuenta), l);
      ASSERT_TRUE(dynamic_cast<TPart_APM*>(d.get()));
      EXPECT_EQ(Inicios(*d), c.Inicios);
      // Partitions that hold no HFS show the null file system with HFS's reason.
      for (auto& p : d->Particiones) {
        auto* no = dynamic_cast<TSis_No*>(p.get());
        ASSERT_TRUE(no);
        // p refers to the element inside the vector, so comparing addresses tells whether it is
        // the last of two. The overlap case is the only one whose first entry has 100 blocks,
        // which is how the expected text is picked below.
        const bool segunda = &p == &d->Particiones.back() && d->Particiones.size() == 2;
        // In the drivers-only case the one partition stands for the whole disk, and its reason is
        // not checked.
        if (c.Inicios[0] >= 0) {
          EXPECT_EQ(no->Error(), segunda && c.E[0].Bloques == 100
                                     ? "se solapa con la partición 1"
                                     : "No es HFS (sector 2 sin la firma \"BD\")");
        }
      }
    }
}

TEST(APM, BloquesSobreSectoresDe2048) {
  TBytes d = Mapa(400, {{"Apple_HFS", 64, 0x33, true, 320}});
  for (size_t i = 64 * 512; i < d.size(); ++i) d[i] = uint8_t(i / 512);  // block number
  // Four blocks to a sector: the scheme has to turn block numbers into a sector and an offset
  // within it.
  auto disco = Abre(d, 11);
  ASSERT_TRUE(dynamic_cast<TPart_APM*>(disco.get()));
  const TVolumen& cb = disco->Particiones.at(0)->Particion();
  // Block 5 of a partition at block 64 is the second quarter of image sector 17.
  TBytes b(512);
  cb.Lee(5, 1, b);
  // 64 + 5 = 69 = 17 * 4 + 1, hence sector 17 and 512 bytes into it.
  EXPECT_EQ(b, TBytes(d.begin() + 17 * 2048 + 512, d.begin() + 17 * 2048 + 1024));
  // Runs that start and end inside sectors, and a long one.
  for (auto [n, c] : {std::pair{3, 6}, std::pair{1, 2}, std::pair{0, 300}}) {
    TBytes v(size_t(c) * 512);
    cb.Lee(n, c, v);
    EXPECT_EQ(v, TBytes(d.begin() + (64 + n) * 512, d.begin() + (64 + n + c) * 512)) << n;
  }
  // Nor past the partition's blocks as its entry counts them.
  try {
    // These are disk blocks 374-393 of 400, so the medium could supply them and only the
    // partition's length stops the read. The message names the first sector outside, 320. b has
    // room for one block, so the refusal has to come before any copying.
    cb.Lee(310, 20, b);
    ADD_FAILURE() << "read past the partition";
  } catch (const EDisco& e) {
    EXPECT_STREQ(e.what(), "Sector 320 fuera de la partición (320 sectores)");
  }
  EXPECT_EQ(cb.Sectores(), 320);
  try {
    // Block 0 is inside the partition and b is the right size, so only the writing itself is
    // refused, and by the image: an EImagen, not an EDisco.
    cb.Escribe(0, 1, b);
    ADD_FAILURE() << "written";
  } catch (const EImagen& e) {
    EXPECT_STREQ(e.what(), "Imágen de sólo lectura");
  }
  TLineas l;
  disco->LeerProps(l);
  EXPECT_EQ(l.back(), "Esquema=APM");
}

TEST(APM, DeteccionYRechazos) {
  TBytes d = Mapa(100, {{"Apple_HFS", 64}});
  // Unlike Abre, this returns the bare image without choosing a scheme, so that Detecta and the
  // constructor can be tried directly.
  auto h = [&](const TBytes& B, int32_t L) {
    auto r = std::make_unique<TIm_Prueba>(std::make_unique<TMemoryStream>(B, "mac.img"));
    r->PonLSector(L);
    return r;
  };
  EXPECT_TRUE(TPart_APM::Detecta(*h(d, 9)));
  EXPECT_TRUE(TPart_APM::Detecta(*h(d, 11)));
  // The same bytes under 1024-byte sectors are not taken; of the sizes tried here only 512 and
  // 2048 are.
  EXPECT_FALSE(TPart_APM::Detecta(*h(d, 10)));
  TBytes otro = d;
  // The block size in the driver descriptor. Detection turns down anything but 512 here, and the
  // constructor, called without asking Detecta first, raises on its own.
  lec::PonBe16(&otro[2], 2048);
  EXPECT_FALSE(TPart_APM::Detecta(*h(otro, 9)));
  try {
    TPart_APM a(h(otro, 9));
    ADD_FAILURE() << "built";
  } catch (const EDisco& e) {
    EXPECT_STREQ(e.what(), "APM pocho o no 512B");
  }
  // A disk that ends inside the map: the map is read as far as it goes.
  TBytes corto(d.begin(), d.begin() + 1024);
  // The entry claims a map of 64 blocks, but the disk has two: the descriptor and this entry. The
  // partition it gives starts past the disk's end and is listed all the same.
  lec::PonBe32(&corto[512 + 4], 64);
  auto c = Abre(corto);
  EXPECT_EQ(Inicios(*c), std::vector<int64_t>{64});
}

// ------------------------------------------------------------------ real tools

bool Hay(std::initializer_list<const char*> P) {
  for (auto* p : P)
    if (!apoyo::Existe(p)) return false;
  return true;
}

// Quotes a path for the shell. S must not contain a single quote, as none is escaped.
std::string Q(const std::string& S) { return "'" + S + "'"; }

TEST(APMOraculo, HibridoDeGenisoimage) {
  if (!Hay({"genisoimage"})) GTEST_SKIP() << "genisoimage not installed";
  apoyo::TCarpeta t;
  fs::create_directories(t.Ruta() / "src/Folder/Inner");
  TBytes datos(50000);
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = uint8_t(i * 11);
  apoyo::EscribeFichero(t / "src/readme.txt", {'h', 'i'});
  apoyo::EscribeFichero(t / "src/Folder/Inner/data.bin", datos);
  const std::string img = t / "hyb.iso";
  // -hfs with -part gives one image both an ISO tree and an HFS volume under an Apple map, so the
  // map has to win when the image is opened.
  auto r = Shell("genisoimage -quiet -hfs -part -J -r -o " + Q(img) + " " + Q(t / "src") + " 2>&1");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
  std::string n;  // the HFS partition's number: its entry in the map
  {
    // d lives only in this block, so the image is closed again before the commands below open it.
    auto d = AbreImagen(img);
    ASSERT_TRUE(dynamic_cast<TPart_APM*>(d.get()));
    EXPECT_EQ(d->Hard->LSector(), 11);
    ASSERT_EQ(d->Particiones.size(), 1u);
    EXPECT_GT(d->NumeroDe(0), 1);  // entry 1 is the map itself
    // Commands address a partition by its entry in the map, not by its position in the list: the
    // only one listed is at position 0 but has a number above 1.
    n = std::to_string(d->NumeroDe(0));
    auto* s = dynamic_cast<TSis_HFS*>(d->Particiones[0].get());
    ASSERT_TRUE(s);
    TArchivo* f = BuscaRuta(s->Root(), "Folder/Inner/data.bin");
    ASSERT_TRUE(f);
    TMemoryStream m;
    f->Lee(m);
    EXPECT_EQ(m.Data, datos);
  }
  fs::create_directory(t.Ruta() / "out");
  // The folder itself is extracted, not just what it holds, so the file lands under out/Folder.
  auto x = Ejecuta({"extract", img, n + ":Folder", t / "out"});
  ASSERT_EQ(x.Codigo, 0) << x.Errores;
  EXPECT_EQ(apoyo::LeeFichero(t / "out/Folder/Inner/data.bin"), datos);
  x = Ejecuta({"ls", "-R", "--json", img});
  EXPECT_NE(x.Salida.find("\"path\":\"readme.txt\",\"name\":\"readme.txt\",\"type\":\"file\","
                          "\"size\":2"),
            std::string::npos)
      << x.Salida;
  x = Ejecuta({"cat", img, n + ":readme.txt"});
  EXPECT_EQ(x.Salida, "hi");
  x = Ejecuta({"info", img});
  EXPECT_NE(x.Salida.find("Sistema=HFS\n"), std::string::npos);
  EXPECT_NE(x.Salida.find("Esquema=APM\n"), std::string::npos);
}

TEST(APMOraculo, PartedConUnHFSPorParticion) {
  if (!Hay({"parted", "hformat", "hcopy"})) GTEST_SKIP() << "parted or hfsutils not installed";
  apoyo::TCarpeta t;
  const std::string img = t / "mac.img";
  auto h = [&](const std::string& L) {
    return Shell("cd " + Q(t.Ruta().string()) + " && HOME=" + Q(t.Ruta().string()) + " " + L +
                 " 2>&1");
  };
  apoyo::EscribeFichero(t / "one", TBytes(3000, '1'));
  apoyo::EscribeFichero(t / "two", TBytes(70000, '2'));
  // hformat leaves the new volume as the current one, so hcopy and hmkdir work without mounting
  // it, and humount lets go of it before the next is made. hcopy -r copies the bytes unchanged,
  // which the comparisons below rely on.
  auto r =
      h("truncate -s 16M mac.img && parted -s mac.img mklabel mac mkpart p1 hfs 1MiB 5MiB "
        "mkpart p2 hfs 5MiB 9MiB mkpart p3 hfs 9MiB 13MiB >/dev/null && "
        "hformat -l One mac.img 1 >/dev/null && hcopy -r one :one && humount && "
        "hformat -l Two mac.img 2 >/dev/null && hmkdir :Dir && hcopy -r two :Dir:two && "
        "humount");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
  auto d = AbreImagen(img);
  ASSERT_TRUE(dynamic_cast<TPart_APM*>(d.get()));
  // 1, 5 and 9 MiB in 512-byte blocks: 1048576 / 512 = 2048, and so on. The map's own entry is not
  // among them.
  ASSERT_EQ(Inicios(*d), (std::vector<int64_t>{2048, 10240, 18432}));
  // P is the position in the list, from 0. A partition that is not HFS or a path not found gives
  // empty bytes, so the comparison fails instead of the test crashing.
  auto contenido = [&](int P, const std::string& Ruta) {
    auto* s = dynamic_cast<TSis_HFS*>(d->Particiones.at(size_t(P)).get());
    if (!s) return TBytes{};
    TArchivo* a = BuscaRuta(s->Root(), Ruta);
    TMemoryStream m;
    if (a) a->Lee(m);
    return m.Data;
  };
  EXPECT_EQ(d->Particiones[0]->Root().Nombre, "One");
  EXPECT_EQ(contenido(0, "one"), TBytes(3000, '1'));
  EXPECT_EQ(contenido(1, "Dir/two"), TBytes(70000, '2'));
  // The third was never formatted: it shows HFS's reason, and the others stay usable.
  auto* no = dynamic_cast<TSis_No*>(d->Particiones[2].get());
  ASSERT_TRUE(no);
  EXPECT_EQ(no->Error(), "No es HFS (sector 2 sin la firma \"BD\")");
}

}  // namespace
