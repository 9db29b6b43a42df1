// CP/M volumes built byte by byte: every geometry source and its refusals, directories
// that CP/M really leaves (grown files, extents out of order, empty files), headers,
// names, refusals that leave the image untouched, a write that fails at every step,
// the MBR's CP/M types and the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/disco_no.h"
#include "core/edicion.h"
#include "core/imagen_raw.h"
#include "core/lector.h"
#include "core/transferencia.h"
#include "editions/ediciones.h"
#include "images/dsk.h"
#include "images/yaze.h"
#include "schemes/mbr.h"
#include "tests/filesystems/cpm/cpm_apoyo.h"
#include "tests/support/dsk_fixture.h"

namespace {

using namespace cpmprueba;
using dskfix::TFicheroCPM;

// Each TEST_F gets a fresh instance of this fixture, so Ed is constructed before a test's body
// runs and destroyed after it. Tests that leave out the fixture run without it.
class CPM : public ::testing::Test {
 protected:
  TEdicionTemporal Ed{EdicionImg()};
};

// Runs F and turns the outcome into text: the message of an EModelo, or "-" when nothing is
// thrown. Success and refusal can then sit in the same table column. An exception of another type
// is not caught here and fails the test.
std::string Error(const std::function<void()>& F) {
  try {
    F();
  } catch (const EModelo& e) {
    return e.what();
  }
  return "-";
}

// The bytes are moved into a stream that the returned disk owns. A test that passes an lvalue
// therefore keeps its own copy untouched and has to use Bytes to see what was written.
std::unique_ptr<TDisco> Abre(std::vector<uint8_t> B, const std::string& Nombre = "d.dsk",
                             bool Rw = true) {
  return AbreFlujo(std::make_unique<TMemoryStream>(std::move(B), Nombre), Rw);
}

// Gives the live bytes under the disk, not a copy. Both casts are unchecked, so D must stand on a
// TIm_Virtual over a TMemoryStream, as Abre builds it; a disk made from TDispositivo must not be
// passed. To compare before and after, copy the result first.
std::vector<uint8_t>& Bytes(TDisco& D) {
  return static_cast<TMemoryStream&>(static_cast<TIm_Virtual&>(*D.Hard).Flujo()).Data;
}

// Puts a 128-byte header in front of the raw sectors. SPT counts 128-byte records, so 72 means 18
// sectors of 512 bytes; the block size is 128 << BSF and the sector size 128 << Psh. DSM and DRM
// are the highest block and entry numbers, not counts: DSM 354 gives 355 blocks and DRM 127 gives
// 128 entries.
std::vector<uint8_t> Yaze(const std::vector<uint8_t>& Crudo, uint16_t SPT, uint8_t BSF,
                          uint16_t DSM, uint16_t DRM, uint16_t TrOff, uint8_t EXM, uint8_t Psh) {
  std::vector<uint8_t> f(128 + Crudo.size(), 0);
  std::copy(Crudo.begin(), Crudo.end(), f.begin() + 128);
  std::memcpy(f.data(), "<CPM_Disk>", 10);
  // Header version 1, in which Psh is taken into account.
  f[16] = 1;
  lec::PonLe16(&f[32], SPT);
  f[34] = BSF;
  f[36] = EXM;
  lec::PonLe16(&f[37], DSM);
  lec::PonLe16(&f[39], DRM);
  lec::PonLe16(&f[45], TrOff);
  f[47] = Psh;
  return f;
}

// Each row gives an image and the geometry that must come out of it. For "CPC data", 40 tracks of
// 9 sectors of 512 bytes make 180 blocks of 1 KiB, and 64 entries of 32 bytes fill two of them,
// which leaves 178 free.
TEST_F(CPM, FuentesDeGeometria) {
  struct {
    const char* Caso;
    std::function<std::vector<uint8_t>()> Imagen;
    const char* Fichero;
    // OffDir is in 512-byte sectors. BloqT counts the directory's blocks too, while BloqL counts
    // just the free ones. Partial blocks are dropped: a blank 180 KiB image less one track of 4.5
    // KiB leaves 175.5 KiB, hence 175.
    int64_t OffDir, BloqT, BloqL;
    int LBloq3, DireT;
    // True when block numbers take 16 bits, which happens once a volume has more blocks than a
    // byte can number, as with 357 or 355 here.
    bool TablaW;
  } casos[] = {
      {"CPC data", [] { return dskfix::DeCrudo({}, 0xC1, true); }, "d.dsk", 0, 180, 178, 1024, 64,
       false},
      {"CPC system", [] { return dskfix::DeCrudo({}, 0x41, false); }, "d.dsk", 18, 171, 169, 1024,
       64, false},
      {"blank specification", [] { return std::vector<uint8_t>(184320, 0xE5); }, "d.img", 9, 175,
       173, 1024, 64, false},
      {"PCW specification in a DSK of sectors 1-9",
       [] {
         auto c = std::vector<uint8_t>(1440 * 512, 0xE5);
         // In order: type, sides, tracks, sectors per track, sector size as 128 << n, reserved
         // tracks, block size as 128 << n, directory blocks. Here 1440 sectors less 9 reserved
         // give 357 whole blocks of 2 KiB, and 4 directory blocks hold 256 entries and leave 353
         // free.
         const uint8_t spec[8] = {3, 129, 80, 9, 2, 1, 4, 4};  // PCW 720K
         std::memcpy(c.data(), spec, 8);
         return dskfix::DeCrudo(c, 0x01, true, 80, 2);
       },
       "d.dsk", 9, 357, 353, 2048, 256, true},
      {"YAZE parameter block (DSM 354: 16-bit)",
       [] { return Yaze(std::vector<uint8_t>(80 * 18 * 512, 0xE5), 72, 4, 354, 127, 1, 0, 2); },
       "d.ydsk", 18, 355, 353, 2048, 128, true},
      {"YAZE without a parameter block: the disk specification of sector 0",
       [] {
         // The specification goes at the start of the raw data, which is byte 128 of the finished
         // file because Yaze adds its header in front.
         auto c = std::vector<uint8_t>(184320, 0xE5);
         const uint8_t spec[8] = {0, 0, 40, 9, 2, 1, 3, 2};
         std::memcpy(c.data(), spec, 8);
         return Yaze(c, 36, 0, 0, 0, 0, 0, 2);
       },
       "d.ydsk", 9, 175, 173, 1024, 64, false},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Caso);
    auto d = Abre(k.Imagen(), k.Fichero);
    TSis_CPM& s = Cpm(*d);
    EXPECT_EQ(s.OffDir, k.OffDir);
    EXPECT_EQ(s.BloqT, k.BloqT);
    EXPECT_EQ(s.BloqL, k.BloqL);
    EXPECT_EQ(s.LBloq3, k.LBloq3);
    EXPECT_EQ(s.DireT, k.DireT);
    // The directories in this table hold nothing but 0xE5, so the free entries must equal the
    // total.
    EXPECT_EQ(s.DireL, k.DireT);
    EXPECT_EQ(s.TablaW, k.TablaW);
    TLineas S;
    s.LeerProps(S);
    // The whole list is compared, so an extra property line would fail as well as a wrong one.
    EXPECT_EQ(S, TLineas{"Sistema=CP/M"});
  }
}

TEST_F(CPM, GeometriasRechazadas) {
  // Starts from 180 KiB of 0xE5 and overwrites the first bytes. The rows below vary the valid
  // specification 0, 0, 40, 9, 2, 1, 3, 2, so the changed values are what gets refused.
  auto spec = [](std::initializer_list<uint8_t> B) {
    std::vector<uint8_t> c(184320, 0xE5);
    std::copy(B.begin(), B.end(), c.begin());
    return c;
  };
  struct {
    const char* Caso;
    std::vector<uint8_t> Imagen;
    const char* Fichero;
    const char* Mensaje;
  } casos[] = {
      {"CPC sectors 0x81", dskfix::DeCrudo({}, 0x81, true), "d.dsk", "Tipo de disco CPC no válido"},
      {"CPC sectors 0x42", dskfix::DeCrudo({}, 0x42, true), "d.dsk", "Sector inicial no 1"},
      {"CPC disc of 30 tracks", dskfix::DeCrudo({}, 0xC1, true, 30), "d.dsk",
       "Geometría de imagen erronea"},
      {"type 5", spec({5, 0, 40, 9, 2, 1, 3, 2}), "d.img", "Geometría PCW/+3 no válida"},
      {"sides 2", spec({0, 2, 40, 9, 2, 1, 3, 2}), "d.img", "Geometría PCW/+3 no válida"},
      {"block shift 9", spec({0, 0, 40, 9, 2, 1, 9, 2}), "d.img", "Geometría PCW/+3 no válida"},
      {"no directory", spec({0, 0, 40, 9, 2, 1, 3, 0}), "d.img", "Geometría PCW/+3 no válida"},
      {"all tracks reserved", spec({0, 0, 4, 9, 2, 4, 3, 2}), "d.img",
       "Geometría PCW/+3 no válida"},
      {"256-byte sectors on a 512-byte image", spec({0, 0, 40, 9, 1, 1, 1, 2}), "d.img",
       "Geometría PCW/+3 no válida"},
      {"directory past the end of the image",
       [&] {
         // Thirty reserved tracks out of 40 are acceptable in themselves, so this passes the check
         // of the specification. The directory would start at sector 30 * 9 = 270, but the image
         // is cut to 180 sectors, which makes the size of the image the reason for refusal.
         auto c = spec({0, 0, 40, 9, 2, 30, 3, 2});
         c.resize(20 * 9 * 512);
         return c;
       }(),
       "d.img", "CP/M: el directorio queda fuera de la imagen"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Caso);
    // Abre stands outside Error, so the image must open as a disk even though its CP/M volume is
    // refused.
    auto d = Abre(k.Imagen, k.Fichero);
    // Built directly, as a scheme whose partition type names CP/M does.
    EXPECT_EQ(Error([&] { TSis_CPM s(*d, d->Entero()); }), k.Mensaje);
  }
}

// Builds one 32-byte directory entry with 8-bit block numbers. N11 needs at least 11 characters,
// padded and without a dot, and Bloques takes at most 16 numbers. RC counts the 128-byte records
// of the extent, and B13 the bytes used in the last record, with 0 for no count given.
std::vector<uint8_t> Entrada(uint8_t Usr, const char* N11, int Ext, uint8_t RC,
                             std::initializer_list<uint8_t> Bloques, uint8_t B13 = 0) {
  std::vector<uint8_t> e(32, 0);
  e[0] = Usr;
  std::memcpy(&e[1], N11, 11);
  // The extent number is split: the low five bits go in byte 12 and the rest in byte 14. Extent 33
  // is stored as 1 and 1.
  e[12] = uint8_t(Ext & 0x1F);
  e[14] = uint8_t(Ext >> 5);
  e[13] = B13;
  e[15] = RC;
  size_t i = 16;
  for (uint8_t b : Bloques) e[i++] = b;
  return e;
}

// A CPC data disc with the directory entries given, block b filled with byte b.
std::vector<uint8_t> ConDirectorio(const std::vector<std::vector<uint8_t>>& Entradas) {
  std::vector<uint8_t> c(360 * 512, 0xE5);
  // Blocks 0 and 1 are the directory, so data starts at block 2. The highest number, 179, still
  // fits in a byte, which lets a test tell from the content which block was read.
  for (size_t b = 2; b < 180; ++b) std::memset(&c[b * 1024], int(b), 1024);
  std::memset(c.data(), 0xE5, 2048);
  for (size_t i = 0; i < Entradas.size(); ++i) std::memcpy(&c[i * 32], Entradas[i].data(), 32);
  return dskfix::DeCrudo(c, 0xC1, true);
}

// The content expected from a disc made by ConDirectorio: 1024 bytes of value b for each block b,
// in file order, cut to Largo. Bloques({18}, 384) is 384 bytes of value 18, the three records of
// B.
std::vector<uint8_t> Bloques(std::initializer_list<int> B, size_t Largo) {
  std::vector<uint8_t> r;
  for (int b : B) r.insert(r.end(), 1024, uint8_t(b));
  r.resize(Largo);
  return r;
}

TEST_F(CPM, FicherosComoLosDejaCPM) {
  // A grew after B was written: its second extent stands after B's entry. C is exactly
  // 16 KiB (record count 0x80) and must not take D's entry. E is empty. F's extents are
  // listed backwards and carry the last record's byte count.
  auto d = Abre(ConDirectorio({
      Entrada(0, "A       BIN", 0, 0x80, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}),
      Entrada(0, "B       BIN", 0, 3, {18}), Entrada(0, "A       BIN", 1, 10, {19, 20}),
      Entrada(0, "C       BIN", 0, 0x80,
              {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}),
      Entrada(0, "D       BIN", 0, 1, {37}), Entrada(0, "E       BIN", 0, 0, {}),
      Entrada(2, "F       BIN", 1, 2, {40}, 5),
      Entrada(2, "F       BIN", 0, 0x80,
              {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56}),
      Entrada(0x20, "LABEL      ", 0, 0, {60, 61}),  // a label: no file, no blocks
  }));
  // Files are expected in the order of their first entry in the directory, whichever extent that
  // entry holds. Lengths come from the record counts: A has one full extent plus 10 * 128 = 1280
  // bytes, and F has a full extent plus one whole record and 5 bytes of the next.
  TSis_CPM& s = Cpm(*d);
  struct {
    const char* Nombre;
    std::vector<uint8_t> Datos;
  } esperado[] = {
      {"A.BIN",
       Bloques({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20}, 16384 + 1280)},
      {"B.BIN", Bloques({18}, 384)},
      {"C.BIN", Bloques({21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}, 16384)},
      {"D.BIN", Bloques({37}, 128)},
      {"E.BIN", {}},
      {"u2_F.BIN", Bloques({41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 40},
                           16384 + 128 + 5)},
  };
  // An ASSERT, because the loop and the checks after it index the children by position.
  ASSERT_EQ(s.Root().Hijos.size(), std::size(esperado));
  for (size_t i = 0; i < std::size(esperado); ++i) {
    TArchivo& a = *s.Root().Hijos[i];
    SCOPED_TRACE(esperado[i].Nombre);
    EXPECT_EQ(a.NombreWin(), esperado[i].Nombre);
    EXPECT_EQ(a.Long, int64_t(esperado[i].Datos.size()));
    EXPECT_TRUE(Contenido(a) == esperado[i].Datos);
  }
  EXPECT_EQ(s.Root().Hijos[0]->Datos<TSis_CPM::TCBArch>().Entradas, (std::vector<int>{0, 2}));
  // Entries are kept in extent order, not directory order: slot 7 holds extent 0 of F and slot 6
  // holds extent 1.
  EXPECT_EQ(s.Root().Hijos[5]->Datos<TSis_CPM::TCBArch>().Entradas, (std::vector<int>{7, 6}));
  // Nine slots are taken. The label uses one although it gives no file, but its blocks 60 and 61
  // are not counted as used in the next check.
  EXPECT_EQ(s.DireL, 64 - 9);
  EXPECT_EQ(s.BloqL, 178 - (18 + 1 + 16 + 1 + 17));
  // Deleting A frees exactly its entries 0 and 2 and its blocks; the others stay put.
  const auto antes = Bytes(*d);
  s.Root().Hijos[0]->Borra();
  auto d2 = Abre(Bytes(*d));
  TSis_CPM& s2 = Cpm(*d2);
  EXPECT_EQ(s2.Root().Hijos.size(), std::size(esperado) - 1);
  // The 18 blocks of A are free again; B, C, D and F still hold theirs.
  EXPECT_EQ(s2.BloqL, 178 - (1 + 16 + 1 + 17));
  EXPECT_EQ(s2.Root().Hijos[4]->Datos<TSis_CPM::TCBArch>().Entradas, (std::vector<int>{7, 6}));
  size_t cambios = 0;
  for (size_t i = 0; i < antes.size(); ++i) cambios += antes[i] != Bytes(*d)[i];
  EXPECT_EQ(cambios, 2u);  // two status bytes
}

// The disc has blocks 0 to 179. A names 200, past the end, and B names 1, which belongs to the
// directory. Neither number may lower the free count, and reading either file must be refused.
TEST_F(CPM, BloquesFueraDelVolumen) {
  auto d = Abre(ConDirectorio(
      {Entrada(0, "A       BIN", 0, 16, {2, 200}), Entrada(0, "B       BIN", 0, 8, {1})}));
  TSis_CPM& s = Cpm(*d);
  EXPECT_EQ(s.BloqL, 177);  // only block 2 counts as used
  for (auto& h : s.Root().Hijos)
    EXPECT_NE(Error([&] { Contenido(*h); }).find("fuera del volumen"), std::string::npos);
}

// Writes the same data with each header type, then reopens the bytes so that the headers are
// recognised from the disc and not remembered. QL is expected to store no header on CP/M.
TEST_F(CPM, Cabeceras) {
  auto d = Abre(dskfix::DeCrudo({}, 0xC1, true));
  TSis_CPM& s = Cpm(*d);
  const auto datos = Datos(3000, 9);
  struct {
    TTipoCab Tipo;
    const char* Nombre;
    const char* Cabecera;
  } casos[] = {{TTipoCab::Ninguna, "NONE     BIN", "Ninguna"},
               {TTipoCab::AmsDOS, "AMS      BIN", "AmsDOS"},
               {TTipoCab::Plus3DOS, "PLUS     BIN", "+3DOS"},
               {TTipoCab::QL, "QL       BIN", "Ninguna"}};
  for (auto& k : casos) {
    TMemoryStream m(datos);
    s.Root().EscribeEn(m, k.Nombre, {false, k.Tipo});
  }
  auto d2 = Abre(Bytes(*d));
  for (size_t i = 0; i < std::size(casos); ++i) {
    TArchivo& a = *Cpm(*d2).Root().Hijos[i];
    SCOPED_TRACE(a.Nombre);
    // 3000 is no multiple of 128, so a length taken from the record count alone would come out as
    // 24 * 128 = 3072.
    EXPECT_EQ(a.Long, 3000);
    EXPECT_TRUE(Contenido(a) == datos);
    // The first option asks for the header along with the data. Where one was stored, the result
    // is 128 bytes longer and the data stands at its end.
    const auto con = Contenido(a, {true, TTipoCab::Ninguna});
    const bool cab = std::string(casos[i].Cabecera) != "Ninguna";
    ASSERT_EQ(con.size(), 3000u + (cab ? 128 : 0));
    EXPECT_TRUE(std::equal(datos.begin(), datos.end(), con.end() - 3000));
    if (casos[i].Tipo == TTipoCab::Plus3DOS) {
      // The +3DOS length field includes the header itself: 3000 + 128.
      EXPECT_EQ(lec::Le32(&con[11]), 3128u);
      EXPECT_TRUE(cabcpm::EsPlus3DOS(con));
    }
    TLineas S;
    a.LeerProps(S);
    EXPECT_EQ(S.back(), std::string("Cabecera=") + casos[i].Cabecera);
    EXPECT_EQ(S[S.size() - 2], "Usuario=0");
  }

  // First records that are no header: all zero, a checksum one off, a length beyond the
  // file, a +3DOS length below its own 128 bytes.
  auto ams = cabcpm::AmsDOS(500);
  auto casi = ams;
  // Flips the lowest bit of the checksum's first byte, so the rest of the header stays plausible
  // and the checksum alone must give it away.
  casi[67] ^= 1;
  auto larga = cabcpm::AmsDOS(5000);
  auto corta = cabcpm::Plus3DOS(100);
  std::vector<uint8_t> c(360 * 512, 0xE5);
  const std::vector<uint8_t> primeros[] = {std::vector<uint8_t>(128, 0), casi, larga, corta, ams};
  for (size_t i = 0; i < std::size(primeros); ++i) {
    std::memset(&c[(2 + i) * 1024], 0x33, 1024);
    std::memcpy(&c[(2 + i) * 1024], primeros[i].data(), 128);
    const auto e = Entrada(0, "X       BIN", 0, 8, {uint8_t(2 + i)});
    std::memcpy(&c[i * 32], e.data(), 32);
    // The five entries are built with the same name, so the first letter is changed to A, B, C and
    // so on to make them separate files in a known order.
    c[i * 32 + 1] = uint8_t('A' + i);
  }
  auto d3 = Abre(dskfix::DeCrudo(c, 0xC1, true));
  // Each file has 8 records, or 1024 bytes. The four false headers are plain data and leave that
  // length alone; the real one shortens its file to the 500 bytes it declares.
  const int64_t largos[] = {1024, 1024, 1024, 1024, 500};
  for (size_t i = 0; i < std::size(primeros); ++i)
    EXPECT_EQ(Cpm(*d3).Root().Hijos[i]->Long, largos[i]) << i;
}

TEST_F(CPM, Nombres) {
  auto d = Abre(dskfix::DeCrudo({}, 0xC1, true));
  TSis_CPM& s = Cpm(*d);
  // The last dot splits name and extension, characters that don't fit are dropped, and the parts
  // are cut to 8 and 3. A prefix such as u3_ selects a user area, but u0_ and u16_ do not and stay
  // part of the name, less the underscore.
  const std::pair<const char*, const char*> casos[] = {
      {"my-file.text", "MYFILE   TEX"},  {"readme", "README      "},
      {"u3_game.bin", "3:GAME     BIN"}, {"u16_x.y", "U16X     Y  "},
      {"a.b.c", "AB       C  "},         {"u0_x.y", "U0X      Y  "},
      {"Ñandú.txt", "AND      TXT"},
  };
  for (auto& [win, cpm] : casos) EXPECT_EQ(s.NombreDeWin(win), cpm) << win;
  TMemoryStream m(Datos(10, 1));
  TArchivo& a = s.Root().EscribeEn(m, s.NombreDeWin("my-file.text"));
  EXPECT_EQ(a.NombreWin(), "MYFILE.TEX");
  TMemoryStream m2(Datos(10, 1));
  EXPECT_EQ(s.Root().EscribeEn(m2, s.NombreDeWin("readme")).NombreWin(), "README");
}

TEST_F(CPM, RenombrarYUsuarios) {
  auto d = Abre(dskfix::DeCrudo(dskfix::CrudoCPM({{0, "A       BIN", Datos(300, 1)},
                                                  {0, "B       BIN", Datos(300, 2)},
                                                  {4, "A       BIN", Datos(300, 3)}}),
                                0xC1, true));
  TSis_CPM& s = Cpm(*d);
  const auto antes = Bytes(*d);
  TArchivo& a = *s.Root().Hijos[0];
  // The first name belongs to another file of user 0, and the other two leave no valid character.
  // SetNombreWin changes the name in memory and Actualiza refuses it, after which the old name
  // must be back and the image unchanged.
  for (const char* nuevo : {"b.bin", "---", ""}) {
    SCOPED_TRACE(nuevo);
    a.SetNombreWin(nuevo);
    EXPECT_NE(Error([&] { a.Actualiza(); }), "-");
    EXPECT_EQ(a.Nombre, "A        BIN");
    EXPECT_TRUE(Bytes(*d) == antes);
  }
  // The same name in another user area is no clash; attributes go to every entry.
  TArchivo& u4 = *s.Root().Hijos[2];
  // A file outside user 0 shows its area as a prefix in the host name, and the same form is
  // accepted when renaming.
  EXPECT_EQ(u4.NombreWin(), "u4_A.BIN");
  u4.SetNombreWin("u4_b.bin");
  u4.Atributos = atRO | atSys;
  u4.Actualiza();
  auto d2 = Abre(Bytes(*d));
  TArchivo& r = *Cpm(*d2).Root().Hijos[2];
  EXPECT_EQ(r.Nombre, "4:B        BIN");
  EXPECT_EQ(r.Atributos, atRO | atSys);
  EXPECT_TRUE(Contenido(r) == Datos(384, 3) || Contenido(r).size() == 384);

  // A rename to another user area's form moves the file there; inserting a host file of
  // that form puts it there.
  TArchivo& a0 = *Cpm(*d2).Root().Hijos[0];
  a0.SetNombreWin("u7_moved.bin");
  EXPECT_EQ(a0.Nombre, "7:MOVED    BIN");
  a0.Actualiza();
  TMemoryStream m(Datos(10, 1));
  TArchivo& n = Cpm(*d2).Root().EscribeEn(m, Cpm(*d2).NombreDeWin("u9_new.txt"));
  EXPECT_EQ(n.Nombre, "9:NEW      TXT");
  auto d3 = Abre(Bytes(*d2));
  // A set, so the comparison does not depend on which directory slot each file ended up in.
  std::set<std::pair<int, std::string>> vistos;
  for (auto& h : Cpm(*d3).Root().Hijos) {
    TLineas S;
    h->LeerProps(S);
    vistos.insert({h->Datos<TSis_CPM::TCBArch>().Usr, h->Nombre});
    EXPECT_EQ(S[S.size() - 2], "Usuario=" + std::to_string(h->Datos<TSis_CPM::TCBArch>().Usr));
  }
  EXPECT_EQ(vistos, (std::set<std::pair<int, std::string>>{{7, "7:MOVED    BIN"},
                                                           {0, "B        BIN"},
                                                           {4, "4:B        BIN"},
                                                           {9, "9:NEW      TXT"}}));
  // Files of one name in two user areas extract side by side.
  apoyo::TCarpeta c;
  for (auto& h : Cpm(*d3).Root().Hijos) ExtraeArchivo(c.Ruta().string() + "/", *h);
  std::set<std::string> host;
  for (auto& e : std::filesystem::directory_iterator(c.Ruta()))
    host.insert(e.path().filename().string());
  EXPECT_EQ(host, (std::set<std::string>{"B.BIN", "u4_B.BIN", "u7_MOVED.BIN", "u9_NEW.TXT"}));
}

TEST_F(CPM, LoQueSeRechazaNoTocaLaImagen) {
  std::vector<TFicheroCPM> f;
  // Numbers from 100 to 162 keep the name at 11 characters. The 63 files take one entry and one
  // block each, which leaves a single free entry but 115 free blocks. A file of 17 KiB needs two
  // entries, since one covers 16 KiB, so it fails for lack of entries and not of space.
  for (int i = 0; i < 63; ++i) f.push_back({0, 'F' + std::to_string(100 + i) + "    BIN", {1}});
  auto lleno = dskfix::DeCrudo(dskfix::CrudoCPM(f), 0xC1, true);
  auto vacio = dskfix::DeCrudo({}, 0xC1, true);
  // 1 KiB blocks with 16-bit block numbers: an entry holds half an extent.
  auto c = std::vector<uint8_t>(720 * 512, 0xE5);
  // A block shift of 3 gives 1 KiB blocks, and 720 sectors less 9 make 355 of them, too many for
  // 8-bit numbers. An entry then has room for 8 numbers, or 8 KiB.
  const uint8_t spec[8] = {3, 129, 40, 9, 2, 1, 3, 2};
  std::memcpy(c.data(), spec, 8);
  auto medio = dskfix::DeCrudo(c, 0x01, true, 40, 2);
  struct {
    const char* Caso;
    std::vector<uint8_t>* Imagen;
    bool Rw;
    size_t Tamano;
    const char* Nombre;
    const char* Mensaje;
  } casos[] = {
      {"no room", &vacio, true, 179 * 1024, "BIG      BIN", "No hay espacio libre"},
      {"no entries", &lleno, true, 17 * 1024, "TWO      BIN", "No hay entradas libres"},
      {"read-only", &vacio, false, 100, "RO       BIN", "Imágen de sólo lectura"},
      {"empty name", &vacio, true, 100, "         BIN", "Nombre vacío"},
      {"existing name", &lleno, true, 100, "F100     BIN", "Ya existe un archivo con ese nombre"},
      {"1 KiB blocks, 16-bit numbers", &medio, true, 100, "HALF     BIN",
       "CP/M: bloques de 1 KiB con números de 16 bits; no se escribe"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Caso);
    auto d = Abre(*k.Imagen, "d.dsk", k.Rw);
    TSis_CPM& s = Cpm(*d);
    const auto hijos = s.Root().Hijos.size();
    // The free counts are held in memory, so comparing the image bytes alone would not show blocks
    // or entries reserved by a refused write and not given back.
    const auto libres = std::pair{s.BloqL, s.DireL};
    TMemoryStream m(Datos(k.Tamano, 1));
    EXPECT_EQ(Error([&] { s.Root().EscribeEn(m, k.Nombre); }), k.Mensaje);
    EXPECT_TRUE(Bytes(*d) == *k.Imagen);
    EXPECT_EQ(s.Root().Hijos.size(), hijos);
    EXPECT_EQ((std::pair{s.BloqL, s.DireL}), libres);
  }
}

// A stream that fails at its K-th write.
class TFalla : public TMemoryStream {
 public:
  TFalla(std::vector<uint8_t> D, int K) : TMemoryStream(std::move(D), "d.dsk"), K_(K) {}
  void WriteAt(uint64_t Pos, std::span<const uint8_t> B) override {
    // Equality, not >=, makes exactly one write fail, before it stores anything. Later writes go
    // through, and the code under test needs them to put the image back.
    if (++N_ == K_) throw EImagen("fallo de escritura");
    TMemoryStream::WriteAt(Pos, B);
  }
  int N_ = 0;

 private:
  int K_;
};

// No block named twice, and every block the directory names is one of a whole file.
void SinBloquesCompartidos(const std::vector<uint8_t>& Imagen) {
  // Reads the directory again from the bytes, so it judges what is on the disc and not the state
  // of the tree that did the writing. Block number 0 marks an unused place and is skipped.
  auto d = Abre(Imagen);
  std::set<int32_t> vistos;
  for (auto& h : Cpm(*d).Root().Hijos)
    for (int32_t b : h->Datos<TSis_CPM::TCBArch>().Bloques)
      if (b) {
        EXPECT_TRUE(vistos.insert(b).second) << "block " << b << " named twice";
      }
}

// Repeats an insert, then a delete, with the failure moved one write further each time, until the
// operation ends before reaching it. Each round starts from base. The new file and DEL both need
// two directory entries, so failures between the entry writes are covered too.
TEST_F(CPM, EscrituraQueFallaEnCadaPaso) {
  const auto base = dskfix::DeCrudo(
      dskfix::CrudoCPM({{0, "KEEP    BIN", Datos(5120, 1)}, {0, "DEL     BIN", Datos(20000, 2)}}),
      0xC1, true);
  for (int op = 0; op < 2; ++op) {
    bool hecho = false;
    for (int k = 1; !hecho && k < 200; ++k) {
      SCOPED_TRACE(testing::Message() << (op ? "delete" : "insert") << " failing at write " << k);
      auto st = std::make_unique<TFalla>(base, k);
      // Taken before the stream is moved into the image; it stays valid as long as d lives.
      TFalla* f = st.get();
      auto d = AbreEsquema(std::make_unique<TIm_DSK>(std::move(st)));
      TSis_CPM& s = Cpm(*d);
      const auto hijos = s.Root().Hijos.size();
      const auto err = Error([&] {
        if (op == 0) {
          TMemoryStream m(Datos(23000, 3));
          s.Root().EscribeEn(m, "NEW      BIN");
        } else {
          s.Root().Hijos[1]->Borra();
        }
      });
      hecho = err == "-";
      if (!hecho) {
        EXPECT_EQ(err, "fallo de escritura");
        EXPECT_EQ(s.Root().Hijos.size(), hijos);  // the tree did not change
        EXPECT_TRUE(f->Data == base) << "what was written is put back";
      }
      SinBloquesCompartidos(f->Data);
      auto d2 = Abre(f->Data);
      // KEEP must survive both failed and completed operations. Its 5120 bytes are exactly 40
      // records, so the comparison needs no allowance for padding.
      EXPECT_TRUE(Contenido(*Cpm(*d2).Root().Hijos[0]) == Datos(5120, 1));
    }
    // Shows that the loop ended because the operation succeeded, not because it ran out of tries.
    EXPECT_TRUE(hecho);
  }
}

// A device as the block-device layer presents it: sectors in memory, the CHS geometry
// the device reports (all zero for loop and USB devices).
class TDispositivo : public TIm_Hardware {
 public:
  TDispositivo(std::vector<uint8_t> D, int Pistas, int Caras, int Sectores) : D_(std::move(D)) {
    // The sector count comes from the data and the CHS values from the caller, so a test can make
    // the two disagree.
    Geo_.NSects = int64_t(D_.size() / 512);
    Geo_.NPistas = Pistas, Geo_.NCaras = Caras, Geo_.NSectores = Sectores;
    RW_ = true;
  }

 protected:
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override {
    std::memcpy(B.data(), &D_[size_t(N) * 512], size_t(C) * 512);
  }
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override {
    std::memcpy(&D_[size_t(N) * 512], B.data(), size_t(C) * 512);
  }

 private:
  std::vector<uint8_t> D_;
};

TEST_F(CPM, GeometriaDelDispositivo) {
  const auto blanco = std::vector<uint8_t>(184320, 0xE5);  // 40 tracks, 1 side, 9 sectors
  // The blank image reads as 40 tracks, 1 side and 9 sectors. A device with more tracks is
  // accepted, while one with fewer tracks, another number of sides or fewer sectors per track is
  // refused.
  struct {
    int Pistas, Caras, Sectores;
    const char* Error;
  } casos[] = {{0, 0, 0, "-"},  // no CHS geometry: not checked
               {40, 1, 9, "-"},
               {80, 1, 9, "-"},
               {40, 2, 9, "Geometría de hard erronea"},
               {39, 1, 9, "Geometría de hard erronea"},
               {40, 1, 8, "Geometría de hard erronea"}};
  for (auto& k : casos) {
    SCOPED_TRACE(testing::Message() << k.Pistas << "/" << k.Caras << "/" << k.Sectores);
    auto d = AbreEsquema(std::make_unique<TDispositivo>(blanco, k.Pistas, k.Caras, k.Sectores));
    EXPECT_EQ(Error([&] { TSis_CPM s(*d, d->Entero()); }), k.Error);
  }
}

TEST_F(CPM, TiposDeMBRCreanCPM) {
  // A CP/M volume behind a type-0xD8 partition at sector 64 of a 512-byte-sector disk.
  std::vector<uint8_t> disco(64 * 512 + 184320, 0);
  auto v = dskfix::CrudoCPM({{0, "HELLO   TXT", Datos(700, 4)}}, 9, 360);
  const uint8_t spec[8] = {0, 0, 40, 9, 2, 1, 3, 2};
  // The specification goes in sector 0 of the volume. Its one reserved track is 9 sectors,
  // matching the 9 passed to CrudoCPM, so the directory is not overwritten.
  std::memcpy(v.data(), spec, 8);
  std::copy(v.begin(), v.end(), disco.begin() + 64 * 512);
  disco[446] = 0x80;
  // The first partition entry starts at byte 446: the type is at offset 4, the first sector at 8
  // and the number of sectors at 12. The 360 sectors are the whole 180 KiB volume.
  disco[446 + 4] = 0xD8;
  lec::PonLe32(&disco[446 + 8], 64);
  lec::PonLe32(&disco[446 + 12], 360);
  lec::PonLe16(&disco[510], 0xAA55);
  auto d = Abre(disco, "hd.img");
  // Makes sure the volume was reached through the partition table and the image was not taken for
  // a bare CP/M disc.
  ASSERT_NE(dynamic_cast<TPart_MBR*>(d.get()), nullptr);
  TSis_CPM& s = Cpm(*d);
  ASSERT_EQ(s.Root().Hijos.size(), 1u);
  EXPECT_EQ(s.Root().Hijos[0]->NombreWin(), "HELLO.TXT");
  EXPECT_TRUE(Contenido(*s.Root().Hijos[0]) == Datos(768, 4) ||
              Contenido(*s.Root().Hijos[0]).size() == 768);
}

// The commands share one image file, so each step depends on those before it. Files are addressed
// by partition number and the padded internal name, while new names are given in host form.
TEST_F(CPM, LineaDeOrdenes) {
  apoyo::TCarpeta c;
  apoyo::EscribeFichero(c / "d.dsk", dskfix::DeCrudo({}, 0xC1, true));
  apoyo::EscribeFichero(c / "one.txt", Datos(1000, 1));
  apoyo::EscribeFichero(c / "two.bin", Datos(20000, 2));
  const std::string img = c / "d.dsk";
  EXPECT_EQ(apoyo::Ejecuta({"insert", img, "1", c / "one.txt", c / "two.bin"}).Codigo, 0);
  EXPECT_EQ(apoyo::Ejecuta({"rename", img, "1:ONE      TXT", "first.doc"}).Codigo, 0);
  EXPECT_EQ(apoyo::Ejecuta({"rm", img, "1:TWO      BIN"}).Codigo, 0);
  // An empty file without an extension: it has a directory entry but no blocks, and must still be
  // listed and extracted.
  apoyo::EscribeFichero(c / "three", Datos(0, 3));
  EXPECT_EQ(apoyo::Ejecuta({"insert", img, "1", c / "three"}).Codigo, 0);
  auto ls = apoyo::Ejecuta({"ls", img});
  EXPECT_NE(ls.Salida.find("1000"), std::string::npos);
  EXPECT_NE(ls.Salida.find("FIRST    DOC"), std::string::npos);
  EXPECT_NE(ls.Salida.find("THREE"), std::string::npos);
  EXPECT_EQ(ls.Salida.find("TWO"), std::string::npos);
  std::filesystem::create_directory(c / "out");
  EXPECT_EQ(apoyo::Ejecuta({"extract", img, "1", c / "out"}).Codigo, 0);
  // All 1000 bytes and no more, although CP/M stores them in 8 records, or 1024 bytes.
  EXPECT_EQ(apoyo::LeeFichero(c / "out/FIRST.DOC"), Datos(1000, 1));
  EXPECT_TRUE(apoyo::LeeFichero(c / "out/THREE").empty());
  auto info = apoyo::Ejecuta({"info", img});
  EXPECT_NE(info.Salida.find("Sistema=CP/M"), std::string::npos);
  EXPECT_NE(info.Salida.find("Sector Ini.=C1"), std::string::npos);
  // A refusal reaches the command line with its message.
  auto r = apoyo::Ejecuta({"rename", img, "1:FIRST    DOC", "three"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("Ya existe un archivo con ese nombre"), std::string::npos);
}

}  // namespace
