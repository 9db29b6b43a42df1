// TR-DOS disks built from the catalogue and system-sector tables.
#include "filesystems/trdos/trdos.h"

#include <gtest/gtest.h>

#include "core/disco_no.h"
#include "core/edicion.h"
#include "core/imagen_raw.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "tests/support/apoyo.h"
#include "tests/support/ochobits_apoyo.h"
#include "tests/support/ochobits_fixture.h"

namespace {

using apoyo::TCarpeta;
using ochofix::Contenido;
using ochofix::Error;
using ochofix::TFicheroTRD;

// The name matters as well as the bytes: the extension helps choose the sector length, as the test
// that reopens the same image as "d.img" shows.
std::unique_ptr<TDisco> Abre(const TCarpeta& C, const std::vector<uint8_t>& Img,
                             const std::string& Nombre = "d.trd") {
  apoyo::EscribeFichero(C / Nombre, Img);
  return AbreImagen(C / Nombre);
}

// 6912 bytes fill 27 sectors of 256 exactly. The 300 of kJuego take one full sector and 44 bytes
// of a second, so reading it back also checks that the result is cut at the file's length, not at
// the sector's end.
const std::vector<uint8_t> kPantalla = ochofix::Relleno(6912, 3);
const std::vector<uint8_t> kJuego = ochofix::Relleno(300, 9);

// The order of the list fixes the catalogue: entry i starts at byte 16 * i, so tests patch "GAME"
// at 16 and "OLD" at 32. Reordering the files breaks those offsets.
std::vector<uint8_t> Muestra(uint8_t Tipo = 0x19) {
  return ochofix::DiscoTRD({{"SCREEN", 'C', kPantalla},
                            {"GAME", 'B', kJuego},
                            {"OLD", 'C', ochofix::Relleno(100, 1)},
                            {"DATA", 'D', ochofix::Relleno(512, 4)},
                            {"LATE", 'C', ochofix::Relleno(10, 5)}},
                           Tipo);
}

TEST(TRDOS, ListaYLeeElCatalogo) {
  TEdicionTemporal g(EdicionImg());
  TCarpeta c;
  auto img = Muestra();
  // A first byte of 1 hides one entry and the scan goes on, so "DATA" behind it is still listed;
  // the 0 below stops the scan.
  img[2 * 16] = 1;  // "OLD" deleted
  img[4 * 16] = 0;  // the catalogue ends before "LATE"
  auto d = Abre(c, img);
  TSistema& s = *d->Particiones[0];
  ASSERT_NE(dynamic_cast<TSis_TRD*>(&s), nullptr);
  auto& h = s.Root().Hijos;
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0]->Nombre, "SCREEN  <C>");
  EXPECT_EQ(h[1]->Nombre, "GAME    <B>");
  EXPECT_EQ(h[2]->Nombre, "DATA    <D>");
  // The code file starts at track 1, sector 0: 27 sectors from logical sector 16.
  EXPECT_EQ(img[16 * 256], kPantalla[0]);
  EXPECT_EQ(h[0]->Long, 6912);
  EXPECT_EQ(Contenido(*h[0]), kPantalla);
  EXPECT_EQ(Contenido(*h[1]), kJuego);
  EXPECT_EQ(h[0]->NombreWin(), "SCREEN.C");
  EXPECT_EQ(h[1]->NombreWin(), "GAME.B");

  TLineas l;
  s.LeerProps(l);
  // Type 0x19 is 40 tracks on one side; the image keeps its own geometry.
  EXPECT_EQ(l, (TLineas{"Sistema=TR-DOS", "Pistas=40", "Caras=1"}));
  EXPECT_EQ(Error([&] { s.Root().EscribeEn(*std::make_unique<TMemoryStream>(), "x  <C>"); }),
            "No implementado");
  EXPECT_EQ(Error([&] { h[0]->Borra(); }), "No implementado");
}

TEST(TRDOS, GeometriaDelTipoDeDisco) {
  TEdicionTemporal g(EdicionImg());
  const struct {
    uint8_t Tipo;
    int Pistas, Caras;
  } casos[] = {{0x16, 80, 2}, {0x17, 40, 2}, {0x18, 80, 1}, {0x19, 40, 1}};
  for (auto& k : casos) {
    TCarpeta c;
    auto d = Abre(c, Muestra(k.Tipo));
    ASSERT_NE(dynamic_cast<TSis_TRD*>(d->Particiones[0].get()), nullptr) << int(k.Tipo);
    TLineas l;
    d->Particiones[0]->LeerProps(l);
    EXPECT_EQ(l, (TLineas{"Sistema=TR-DOS", Formato("Pistas=%d", k.Pistas),
                          Formato("Caras=%d", k.Caras)}));
  }
}

TEST(TRDOS, DeteccionYSectoresQueNoSonDe256) {
  TEdicionTemporal g(EdicionImg());
  TCarpeta c;
  auto img = Muestra();
  // Known by content: the same bytes under a name that gives 512-byte sectors.
  auto d = Abre(c, img, "d.img");
  // LSector is a power of two: 9 means 1 << 9 = 512 bytes. The system sector, at byte 8 * 256 =
  // 2048, then begins the image's sector 4.
  EXPECT_EQ(d->Hard->LSector(), 9);
  EXPECT_NE(dynamic_cast<TSis_TRD*>(d->Particiones[0].get()), nullptr);
  // Each byte the system sector is told by.
  for (auto [off, v] :
       std::vector<std::pair<size_t, uint8_t>>{{0, 1}, {227, 0x15}, {227, 0x1A}, {231, 0x11}}) {
    // A fresh copy for each case, so just one byte is wrong at a time. The values 0x15 and 0x1A
    // sit just outside the accepted types 0x16 to 0x19.
    auto x = img;
    x[8 * 256 + off] = v;
    EXPECT_EQ(dynamic_cast<TSis_TRD*>(Abre(c, x)->Particiones[0].get()), nullptr) << off;
  }
}

TEST(TRDOS, FicheroFueraDelDisco) {
  TEdicionTemporal g(EdicionImg());
  TCarpeta c;
  auto img = Muestra();
  // Byte 15 is the last of the 16-byte entry. Opening and listing still work with it; the error
  // comes when the contents are read.
  img[1 * 16 + 15] = 200;  // GAME's first track lies beyond the 40 tracks of the image
  auto d = Abre(c, img);
  TArchivo& a = *d->Particiones[0]->Root().Hijos[1];
  EXPECT_EQ(Error([&] { Contenido(a); }), "TR-DOS: el fichero \"GAME    <B>\" sale del disco");
}

TEST(TRDOS, NombresDelAnfitrion) {
  TEdicionTemporal g(EdicionImg());
  TCarpeta c;
  auto d = Abre(c, Muestra());
  TSistema& s = *d->Particiones[0];
  // The results show the rules: folders are dropped, "-" is removed, the name is cut or padded to
  // 8 characters, and the type is the extension's first letter in capitals. A missing extension,
  // or "zip", gives C.
  const std::pair<std::string, std::string> casos[] = {
      {"my-game.bas", "mygame  <B>"}, {"readme", "readme  <C>"},         {"x.Dat", "x       <D>"},
      {"a.zip", "a       <C>"},       {"verylongname.c", "verylong<C>"}, {"snap.#1", "snap    <#>"},
      {"odd.", "odd     <C>"},        {"../../etc/pwd.b", "pwd     <B>"}};
  for (auto& [w, n] : casos) EXPECT_EQ(s.NombreDeWin(w), n) << w;
}

TEST(TRDOS, LineaDeOrdenes) {
  TCarpeta c;
  apoyo::EscribeFichero(c / "d.trd", Muestra());
  ochofix::LsYExtrae(c, "d.trd", "1", "SCREEN  <C>", "SCREEN.C", kPantalla);
  // GAME.B is not named in the call above, so this checks that the extraction also covered the
  // rest of the disk.
  EXPECT_EQ(apoyo::LeeFichero(c / "out/GAME.B"), kJuego);
}

}  // namespace
