// EPL images built from the header-record, packing and track-block tables.
#include "images/epl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "filesystems/dragon/dragon.h"
#include "tests/support/apoyo.h"
#include "tests/support/ochobits_apoyo.h"
#include "tests/support/ochobits_fixture.h"

namespace {

using apoyo::TCarpeta;
using ochofix::Error;
using ochofix::TPistaEPL;

// The name matters to detection by extension; the constructor is called directly here, so most
// tests leave it empty.
std::unique_ptr<TIm_EPL> Imagen(const std::vector<uint8_t>& B, const std::string& Nombre = "") {
  return std::make_unique<TIm_EPL>(std::make_unique<TMemoryStream>(B, Nombre));
}

// Tracks in the order of the disk, by cylinder and then by head, each with 9 sectors of size code
// 2 (512 bytes). The default three cylinders give 6 tracks and 54 sectors.
std::vector<TPistaEPL> DosCaras(int Cilindros = 3) {
  std::vector<TPistaEPL> p;
  for (int c = 0; c < Cilindros; ++c)
    for (int h = 0; h < 2; ++h) p.push_back({c, h, 9, 2, {}});
  return p;
}

std::vector<uint8_t> Sector(TImagen& I, int64_t N) {
  // Filled with 0xAA so that a read that leaves the buffer alone cannot pass for a sector of
  // zeros.
  std::vector<uint8_t> b(I.LongSector(), 0xAA);
  I.LeeSectores(N, 1, b);
  return b;
}

// Either sign is enough: a name ending in .epl in any mix of case, whatever the content, or a file
// that starts with two asterisks or two backslashes. An "epl" in a folder's name does not count,
// and one lone asterisk is too short to match.
TEST(EPL, Deteccion) {
  const std::vector<uint8_t> otro(600, 'x');
  auto con = [](const char* Cabeza) {
    std::vector<uint8_t> b(600, 'x');
    std::memcpy(b.data(), Cabeza, 2);
    return b;
  };
  const struct {
    std::vector<uint8_t> Bytes;
    std::string Nombre;
    bool Si;
  } casos[] = {
      {otro, "disk.epl", true},      {otro, "DISK.EPL", true},    {otro, "d/Disk.EpL", true},
      {con("**"), "disk.img", true}, {con("\\\\"), "", true},     {otro, "disk.img", false},
      {con("*x"), "", false},        {otro, "epl.d/disk", false}, {{'*'}, "", false}};
  for (auto& k : casos) {
    TMemoryStream m(k.Bytes, k.Nombre);
    EXPECT_EQ(TIm_EPL::Detecta(m), k.Si) << k.Nombre;
  }
}

// Built with and without the trailer, the image must give the same geometry and data.
TEST(EPL, AbreDosCarasYLeeSusSectores) {
  const auto pistas = DosCaras();
  for (bool cola : {true, false}) {
    SCOPED_TRACE(cola);
    auto im =
        Imagen(ochofix::ImagenEPL(ochofix::EmpaquetaEPL(ochofix::CuerpoEPL(pistas)), 3, cola));
    EXPECT_EQ(im->NPistas(), 3);
    EXPECT_EQ(im->NCaras(), 2);
    EXPECT_EQ(im->NSectores(), 9);
    EXPECT_EQ(im->LSector(), 9);
    EXPECT_EQ(im->NSects(), 54);
    for (const auto& p : pistas) {
      const auto d = ochofix::DatosPistaEPL(p);
      // Sectors are numbered by cylinder, then head, then sector: cylinder 2, head 1, s = 8 is
      // (2·2 + 1)·9 + 8 = 53, the last of the 54.
      for (int s = 0; s < 9; ++s)
        EXPECT_EQ(Sector(*im, (p.Cil * 2 + p.Cara) * 9 + s),
                  std::vector<uint8_t>(d.begin() + s * 512, d.begin() + (s + 1) * 512));
    }
    TLineas l;
    im->LeerProps(l);
    EXPECT_EQ(l, (TLineas{"Tipo=Imagen EPL", "Pistas=3", "Caras=2", "Sectores/Pista=9",
                          "Tamaño sector=512"}));
    EXPECT_EQ(Error([&] { im->EscribeSectores(0, 1, Sector(*im, 0)); }), "Imágen de sólo lectura");
  }
}

// 0xF1 starts a three-byte escape: the value, then how many times it is repeated. Here F1 00 10
// gives 16 zeros, F1 E5 00 gives nothing, and F1 F1 01 is how a literal 0xF1 is written, for 20
// bytes in all.
TEST(EPL, Escapes) {
  const std::vector<uint8_t> cuerpo = {1, 0xF1, 0x00, 0x10, 2, 0xF1, 0xE5, 0x00, 3, 0xF1, 0xF1, 1};
  std::vector<uint8_t> esperado = {1};
  esperado.insert(esperado.end(), 16, 0);
  esperado.insert(esperado.end(), {2, 3, 0xF1});
  EXPECT_EQ(TIm_EPL::Desempaqueta(cuerpo), esperado);
  // The data end once without value or count, and once without the count.
  for (auto fin : {std::vector<uint8_t>{7, 0xF1}, std::vector<uint8_t>{7, 0xF1, 3}})
    EXPECT_EQ(Error([&] { TIm_EPL::Desempaqueta(fin); }),
              "Imagen EPL: escape incompleto al final de los datos");
  // 16,449 escapes of 255 zeros: past the 4 MiB work area.
  std::vector<uint8_t> grande;
  // 16,448 escapes make 4,194,240 bytes and would still fit in 4,194,304; one more passes the
  // limit by 191.
  for (int i = 0; i < 16449; ++i) grande.insert(grande.end(), {0xF1, 0, 255});
  EXPECT_EQ(Error([&] { TIm_EPL::Desempaqueta(grande); }),
            "Imagen EPL: los datos desempaquetados no caben en 4 MiB");
}

// Tracks may differ in length. The disk takes the longest, 10 sectors, so track 1 starts at
// logical sector 10 and the gap in track 0 reads as zeros.
TEST(EPL, PistasCortasSonCeros) {
  std::vector<TPistaEPL> p = {{0, 0, 9, 2, {}}, {1, 0, 10, 2, {}}};
  auto im = Imagen(ochofix::ImagenEPL(ochofix::EmpaquetaEPL(ochofix::CuerpoEPL(p))));
  EXPECT_EQ(im->NSectores(), 10);
  EXPECT_EQ(im->NSects(), 20);
  EXPECT_EQ(Sector(*im, 9), std::vector<uint8_t>(512, 0));  // the tenth of track 0
  const auto d = ochofix::DatosPistaEPL(p[1]);
  EXPECT_EQ(Sector(*im, 19), std::vector<uint8_t>(d.end() - 512, d.end()));
}

// Each case changes a few bytes of the unpacked track blocks and packs them again, so the packing
// itself is valid and the error comes from the block checks.
TEST(EPL, Danos) {
  const auto base = ochofix::CuerpoEPL(DosCaras());
  // The first block: header length 80 (16 + 16 + 36, rounded up), IDs from byte 32.
  ASSERT_EQ(base[6], 80);
  // Works on a copy of base, so the cases do not add up. The sector IDs are four bytes each
  // (cylinder, head, number, size code), so 32 + 4·2 is the ID of the third sector.
  const auto cambia = [&](std::initializer_list<std::pair<size_t, uint8_t>> C) {
    auto b = base;
    for (auto [pos, v] : C) b[pos] = v;
    return b;
  };
  const struct {
    std::vector<uint8_t> Cuerpo;
    std::string Error;
  } casos[] = {
      {cambia({{8, 'X'}}), "Bloque no definido"},
      {cambia({{9, 100}}), "Error de geometría"},
      {cambia({{10, 2}}), "Error de geometría"},
      {cambia({{16 + 3, 1}}), "Datos pochos"},
      {cambia({{32 + 4 * 2 + 0, 1}}), "Error de geometría"},  // ID of another cylinder
      {cambia({{32 + 4 * 2 + 1, 1}}), "Error de geometría"},  // of another head
      {cambia({{32 + 4 * 2 + 2, 7}}), "Error de geometría"},  // sector 3 says 7
      {cambia({{32 + 4 * 2 + 3, 3}}), "Error de geometría"},  // mixed size codes
      {cambia({{32 + 3, 8}, {32 + 7, 8}}), "Imagen EPL: código de tamaño de sector 8"},
      {cambia({{4, 0}, {5, 0}}), "Imagen EPL: bloque de longitud cero (pista 0, cara 0)"},
      {cambia({{6, 0}, {7, 0}}), "Imagen EPL: bloque de longitud cero (pista 0, cara 0)"},
      {cambia({{6, 16}}), "Imagen EPL: la pista 0, cara 0 sale de los datos"},  // IDs beyond it
      {cambia({{5, 0xFF}}), "Imagen EPL: la pista 0, cara 0 sale de los datos"},
      {cambia({{5, 0x13}}), "Imagen EPL: la pista 0, cara 0 tiene más datos que sectores"},
      // The chain ends without its last track, cylinder 2 head 1, and without a "0" block.
      {std::vector<uint8_t>(base.begin(), base.end() - 16 - 80 - 4608), "Error de geometría"},
      {std::vector<uint8_t>(base.begin(), base.begin() + 5),
       "Imagen EPL: bloque de pista incompleto"},
      {ochofix::CuerpoEPL({}), "Imagen EPL sin pistas"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Error);
    // The constructor alone must fail: damage is reported on opening, before any sector is asked
    // for.
    EXPECT_EQ(Error([&] { Imagen(ochofix::ImagenEPL(ochofix::EmpaquetaEPL(k.Cuerpo))); }), k.Error);
  }
  // A small file whose IDs claim 100 x 2 tracks of 255 sectors of 16 KiB.
  std::vector<TPistaEPL> enormes;
  for (int c = 0; c < 100; ++c)
    for (int h = 0; h < 2; ++h) enormes.push_back({c, h, 255, 7, {1}});
  // The claim is 200 x 255 x 16,384 = 835,584,000 bytes, which must be turned down although the
  // file itself holds very little data.
  EXPECT_EQ(Error([&] {
              Imagen(ochofix::ImagenEPL(ochofix::EmpaquetaEPL(ochofix::CuerpoEPL(enormes))));
            }),
            "Imagen EPL: el disco no cabe en memoria");
  // A file that ends in blanks but is shorter than the trailer they announce.
  std::vector<uint8_t> corto = ochofix::ImagenEPL({1, 2, 3}, 1, false);
  corto.insert(corto.end(), 12, ' ');
  EXPECT_EQ(Error([&] { Imagen(corto); }), "Imagen EPL: el fichero es más corto que su cola");
  EXPECT_EQ(Error([&] { Imagen(ochofix::ImagenEPL({}, 2, false)); }),
            "Imagen EPL: el fichero es más corto que su cola");
}

// Goes through the whole pipeline, from recognising the image to extracting a file from the Dragon
// file system inside it.
TEST(EPL, UnDiscoDragonDentro) {
  TEdicionTemporal g(EdicionImg());
  TCarpeta c;
  apoyo::EscribeFichero(c / "d.epl", ochofix::MuestraEPL());
  auto d = AbreImagen(c / "d.epl");
  EXPECT_NE(dynamic_cast<TIm_EPL*>(d->Hard.get()), nullptr);
  // An assertion that stops the test, since the next line uses the partition and its second entry.
  ASSERT_NE(dynamic_cast<TSis_Dragon*>(d->Particiones[0].get()), nullptr);
  EXPECT_EQ(ochofix::Contenido(*d->Particiones[0]->Root().Hijos.at(1)), ochofix::Relleno(7524, 1));
  // Lets go of the file before the commands below open it by themselves.
  d.reset();
  ochofix::LsYExtrae(c, "d.epl", "1:BIG.DAT", "BIG.DAT", "BIG.DAT", ochofix::Relleno(7524, 1));
  auto r = apoyo::Ejecuta({"info", c / "d.epl"});
  EXPECT_NE(r.Salida.find("Tipo=Imagen EPL\n"), std::string::npos) << r.Salida;
  // Makes the file writable for its owner, so the refusal that follows cannot come from its
  // permissions.
  chmod((c / "d.epl").c_str(), 0644);
  // Read-only whatever the file's mode: refused before anything.
  r = apoyo::Ejecuta({"rm", c / "d.epl", "1:BIG.DAT"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_EQ(r.Errores, "sectorama: Este sistema es de sólo lectura.\n");
  EXPECT_FALSE(AbreImagen(c / "d.epl")->Hard->RW());
}

}  // namespace
