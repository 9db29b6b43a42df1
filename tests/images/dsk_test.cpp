// CPC DSK and Extended DSK images: built byte by byte for the layouts, the sector
// numbering and the damaged cases; made by libdsk's dskform and compared with what
// dsktrans gives as a raw image.
#include "images/dsk.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "tests/support/apoyo.h"
#include "tests/support/dsk_fixture.h"
#include "tests/support/imagen_prueba.h"

namespace {

using dskfix::TPis;
using dskfix::TSec;

// Byte i is Semilla + 13·i + the sector number, mod 256. Since 13·512 is a multiple of 256, each
// sector starts over and differs from its neighbour by a constant: with Semilla 1, sector 0 starts
// with 1 and sector 10 with 11, so a misplaced sector shows. Sectors 256 apart are equal, and so
// are the two halves of one sector.
std::vector<uint8_t> Crudo(size_t Sectores, uint8_t Semilla = 1) {
  std::vector<uint8_t> d(Sectores * 512);
  for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(Semilla + i * 13 + (i >> 9));
  return d;
}

// The image takes ownership of the stream, so the pointer left in Mem is valid only while the
// returned image lives. It lets a test look at the file's bytes after a write without closing
// anything.
std::unique_ptr<TIm_DSK> Abre(std::vector<uint8_t> F, TMemoryStream** Mem = nullptr) {
  auto m = std::make_unique<TMemoryStream>(std::move(F), "d.dsk");
  // The pointer has to be taken before the move below empties m.
  if (Mem) *Mem = m.get();
  return std::make_unique<TIm_DSK>(std::move(m));
}

// Returns the message of the EModelo that F throws, or "-" when it throws nothing. Exceptions of
// other types pass through and fail the test.
std::string Error(const std::function<void()>& F) {
  try {
    F();
  } catch (const EModelo& e) {
    return e.what();
  }
  return "-";
}

// Reads C sectors from logical sector N in one call. The buffer assumes 512-byte sectors, whatever
// sizes the tracks store.
std::vector<uint8_t> Sectores(TImagen& I, int64_t N, int32_t C) {
  std::vector<uint8_t> b(size_t(C) * 512);
  I.LeeSectores(N, C, b);
  return b;
}

// The same 360 sectors (40 tracks x 1 side x 9) go through both header layouts, with the sectors
// in a track in order or interleaved. All four must read back alike, because position comes from
// the sector ID R and not from the order in the file.
TEST(DSK, AmbasDisposicionesNumeranPorSectorLogico) {
  const auto crudo = Crudo(360);
  for (bool ext : {false, true})
    for (bool entrelazado : {false, true}) {
      SCOPED_TRACE(testing::Message() << "ext " << ext << " interleaved " << entrelazado);
      auto f = dskfix::DeCrudo(crudo, 0xC1, ext, 40, 1, entrelazado);
      TMemoryStream probe(f);
      EXPECT_TRUE(TIm_DSK::Detecta(probe));
      auto im = Abre(f);
      EXPECT_EQ(im->MSector, 0xC1);
      EXPECT_EQ(im->NSectores(), 9);
      EXPECT_EQ(im->NSects(), 360);
      EXPECT_EQ(im->Extendida, ext);
      EXPECT_EQ(Sectores(*im, 0, 360), crudo);
      // Logical sector 10 is R = 0xC2 of the second track block.
      EXPECT_EQ(Sectores(*im, 10, 1),
                std::vector<uint8_t>(crudo.begin() + 10 * 512, crudo.begin() + 11 * 512));
      // The first sector number is shown in hexadecimal, the other values in decimal.
      TLineas S;
      im->LeerProps(S);
      EXPECT_EQ(S, (TLineas{"Tipo=Imagen CP/M", "Pistas=40", "Caras=1", "Sectores/Pista=9",
                            "Tamaño sector=512", "Sector Ini.=C1"}));
    }
}

// The write must land in the existing sector bytes: same file size, same track blocks, and a
// second image opened on a copy of the bytes sees the change.
TEST(DSK, EscrituraEnSuSitioSinTocarLosBloquesDeInformacion) {
  const auto crudo = Crudo(720);
  auto f = dskfix::DeCrudo(crudo, 0x41, true, 40, 2);
  TMemoryStream* m = nullptr;
  auto im = Abre(f, &m);
  std::vector<uint8_t> nuevo(3 * 512, 0x5A);
  // With 9 sectors per track, 17 is the last of the second track, and 18 and 19 are the first two
  // of the third, so one call has to split its data between two track blocks.
  im->EscribeSectores(17, 3, nuevo);  // across the end of a track
  EXPECT_EQ(m->Data.size(), f.size());
  EXPECT_EQ(Sectores(*im, 17, 3), nuevo);
  auto esperado = crudo;
  std::memset(&esperado[17 * 512], 0x5A, 3 * 512);
  EXPECT_EQ(Sectores(*Abre(m->Data), 0, 720), esperado);
  // Only sector data changed: every "Track-Info" block is where it was, unchanged.
  for (size_t p = 256; p < f.size(); p += 256)
    if (std::memcmp(&f[p], "Track-Info", 10) == 0) {
      // Blocks start at multiples of 256, as a track takes 256 + 4608 bytes. Sector data cannot be
      // mistaken for one: neighbouring bytes of Crudo differ by 13 inside a sector, and "T" and
      // "r" differ by 30.
      EXPECT_EQ(std::memcmp(&f[p], &m->Data[p], 256), 0) << p;
    }
}

// Sectors that the image lacks read as 0xE5 filler, but a write that touches one is refused as a
// whole.
TEST(DSK, PistaAusenteYSectoresQueFaltan) {
  const auto crudo = Crudo(40 * 9);
  auto f = dskfix::DeCrudo(crudo, 0xC1, true);
  // Track 5 absent: table entry 0 and no block; the others keep their places.
  std::vector<TPis> p(40);
  for (int k = 0; k < 40; ++k)
    for (int r = 0; r < 9; ++r) {
      TSec s;
      s.C = uint8_t(k);
      s.R = uint8_t(0xC1 + r);
      s.Datos.assign(crudo.begin() + (k * 9 + r) * 512, crudo.begin() + (k * 9 + r + 1) * 512);
      if (k == 7 && r == 3) s.R = 0xD0;  // track 7 lacks C4 and has a sector beyond C9
      p[size_t(k)].S.push_back(s);
    }
  p[5].Ausente = true;
  TMemoryStream* m = nullptr;
  auto im = Abre(dskfix::Construye(true, 40, 1, p), &m);
  // An absent track yields a null track, yet it still takes up its nine logical sectors: track 6
  // begins at 54, as the next check shows.
  EXPECT_FALSE(im->Pistas.Pista(5, 0));
  EXPECT_EQ(Sectores(*im, 6 * 9, 9),
            std::vector<uint8_t>(crudo.begin() + 6 * 9 * 512, crudo.begin() + 7 * 9 * 512));
  EXPECT_EQ(Sectores(*im, 5 * 9, 9), std::vector<uint8_t>(9 * 512, 0xE5));
  EXPECT_EQ(Sectores(*im, 7 * 9 + 3, 1), std::vector<uint8_t>(512, 0xE5));
  const auto antes = m->Data;
  const std::vector<uint8_t> b(2 * 512, 1);
  // Three writes of two sectors: 45 falls in the absent track; 65 is C3, which exists, followed by
  // the missing C4; 359 is the last sector, so the second would be number 360, past the end. The
  // middle case shows that presence is checked for the whole run before the first byte is written.
  for (int64_t n : {int64_t(5 * 9), int64_t(7 * 9 + 2), int64_t(359)}) {
    const std::string e = Error([&] { im->EscribeSectores(n, 2, b); });
    EXPECT_TRUE(e.find("no está en la imagen") != std::string::npos ||
                e.find("fuera de la imagen") != std::string::npos)
        << n << ": " << e;
    EXPECT_EQ(m->Data, antes);
  }
}

TEST(DSK, ResincronizaConTrac) {
  // No size table: each track is found by its "Trac" block after junk and padding.
  const auto crudo = Crudo(3 * 9);
  std::vector<uint8_t> f = dskfix::DeCrudo(crudo, 0xC1, true, 3);
  std::vector<uint8_t> g(f.begin(), f.begin() + 256);
  // Clears the table of track sizes, bytes 52 to 255 of the header, so the reader has no lengths
  // to go by.
  std::memset(&g[52], 0, 204);
  for (int k = 0; k < 3; ++k) {
    g.insert(g.end(), 512, 0x33);  // junk that is not a track block
    // Start of track k in the regular file: 256, 5120 and 9984. In g each block lands 512 bytes
    // further on for each piece of junk before it, so the first is at 768 and the second at 6144.
    const size_t ini = 256 + size_t(k) * (256 + 9 * 512);
    g.insert(g.end(), f.begin() + ptrdiff_t(ini), f.begin() + ptrdiff_t(ini + 256 + 9 * 512));
  }
  EXPECT_EQ(Sectores(*Abre(g), 0, 27), crudo);
}

// A size code N means 128 << N bytes: 1 is 256, 2 is 512 and 3 is 1024. The image still offers
// 512-byte sectors when some tracks use larger ones.
TEST(DSK, CodigosDeTamano) {
  // A 1024-byte track among 512-byte tracks opens; only 256-byte sectors do not.
  std::vector<TPis> p(2);
  for (int r = 0; r < 9; ++r) p[0].S.push_back({0, 0, uint8_t(1 + r), 2, 0, 0, {}});
  p[1].N = 3;
  for (int r = 0; r < 9; ++r) p[1].S.push_back({1, 0, uint8_t(1 + r), 3, 0, 0, {}});
  for (auto& t : p)
    for (auto& s : t.S) s.Datos.assign(size_t(128) << s.N, uint8_t(s.R));
  auto im = Abre(dskfix::Construye(true, 2, 1, p));
  EXPECT_EQ(im->LSector(), 9);
  EXPECT_EQ(im->MSector, 1);
  // Sector 13 is index 4 of track 1, hence R = 5. Each sector is filled with its own R, so 512
  // bytes of 5 prove that the right one was found and cut to its first half.
  EXPECT_EQ(Sectores(*im, 9 + 4, 1), std::vector<uint8_t>(512, 5));  // first half of R=5
  for (auto& t : p) {
    t.N = 1;
    for (auto& s : t.S) s.N = 1, s.Datos.assign(256, 0);
  }
  EXPECT_EQ(Error([&] { Abre(dskfix::Construye(true, 2, 1, p)); }), "Imagen no estándar");
  p[1].S.clear();
  // Track 0 now has 512-byte records, but its track-level N is still 1 and track 1 has no sectors;
  // this is refused too.
  for (auto& s : p[0].S) s.N = 2, s.Datos.assign(512, 0);
  EXPECT_EQ(Error([&] { Abre(dskfix::Construye(true, 2, 1, p)); }), "Imagen no estándar");
}

// The format is taken from the ordinary tracks, so a few odd ones must not change the first sector
// number or the nine sectors per track.
TEST(DSK, PistasProtegidasNoDecidenElFormato) {
  // 40 tracks of C1-C9, but track 38 carries eighteen 256-byte sectors numbered from 0
  // and track 39 one 8 KiB sector stored as 6144 bytes (a protection's odd sizes).
  const auto crudo = Crudo(360);
  std::vector<TPis> p(40);
  for (int k = 0; k < 38; ++k)
    for (int r = 0; r < 9; ++r) {
      TSec s{uint8_t(k), 0, uint8_t(0xC1 + r), 2, 0, 0, {}};
      s.Datos.assign(crudo.begin() + (k * 9 + r) * 512, crudo.begin() + (k * 9 + r + 1) * 512);
      p[size_t(k)].S.push_back(s);
    }
  p[38].N = 1;
  for (int r = 0; r < 18; ++r) p[38].S.push_back({38, 0, uint8_t(r), 1, 0, 0, {}});
  for (auto& s : p[38].S) s.Datos.assign(256, 0x38);
  p[39].N = 6;
  // Code 6 declares 128 << 6 = 8192 bytes, while 6144 are stored; the 0x20 values are the status
  // bytes that must survive the parsing.
  p[39].S.push_back({39, 0, 0xC1, 6, 0x20, 0x20, std::vector<uint8_t>(6144, 0x39)});
  auto im = Abre(dskfix::Construye(true, 40, 1, p));
  EXPECT_EQ(im->MSector, 0xC1);
  EXPECT_EQ(im->NSectores(), 9);
  EXPECT_EQ(Sectores(*im, 0, 38 * 9),
            std::vector<uint8_t>(crudo.begin(), crudo.begin() + 38 * 9 * 512));
  // Track 38 holds R = 0 to 17 and no 0xC1, so logical sector 342 reads as filler.
  EXPECT_EQ(Sectores(*im, 38 * 9, 1), std::vector<uint8_t>(512, 0xE5));
  EXPECT_EQ(Sectores(*im, 39 * 9, 1), std::vector<uint8_t>(512, 0x39));  // its first 512 bytes
  const pst::TPista* t39 = im->Pistas.Pista(39, 0);
  ASSERT_TRUE(t39);
  EXPECT_EQ(t39->Sectores[0].Guardado, 6144u);
  EXPECT_TRUE(t39->Sectores[0].Corto());
  EXPECT_EQ(t39->Sectores[0].ST1, 0x20);
}

// A sector stored short gives its real bytes and then 0xE5 up to 512, without shifting the sector
// after it.
TEST(DSK, SectorGuardadoMasCortoQueSuTamano) {
  std::vector<TPis> p(1);
  for (int r = 0; r < 9; ++r) p[0].S.push_back({0, 0, uint8_t(0xC1 + r), 2, 0, 0, {}});
  for (auto& s : p[0].S) s.Datos.assign(512, 0x11);
  p[0].S[2].Datos.assign(100, 0x22);  // R = C3 keeps 100 bytes only
  TMemoryStream* m = nullptr;
  auto im = Abre(dskfix::Construye(true, 1, 1, p), &m);
  auto b = Sectores(*im, 2, 2);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 100), std::vector<uint8_t>(100, 0x22));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 100, b.begin() + 512),
            std::vector<uint8_t>(412, 0xE5));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 512, b.end()), std::vector<uint8_t>(512, 0x11));
  const auto antes = m->Data;
  // Sector 1 is complete and sector 2 is the short one. The write is refused before sector 1 is
  // touched, which the comparison of the bytes confirms.
  EXPECT_NE(Error([&] {
              im->EscribeSectores(1, 2, std::vector<uint8_t>(1024));
            }).find("guardado incompleto"),
            std::string::npos);
  EXPECT_EQ(m->Data, antes);
}

// Header fields are damaged one at a time in a valid two-track image of 9984 bytes. Offsets 48 and
// 50-51 hold the track count and the track size, and 256 + 21 the sector count of the first track.
TEST(DSK, EntradaHostil) {
  std::vector<uint8_t> buena = dskfix::DeCrudo(Crudo(18), 0xC1, false, 2, 1, false);
  struct {
    const char* Caso;
    std::function<void(std::vector<uint8_t>&)> Dana;
    std::string Mensaje;  // start of the message; "" when the image opens
  } casos[] = {
      {"no tracks", [](auto& f) { f[48] = 0; }, "Imagen DSK sin pistas"},
      {"header only", [](auto& f) { f.resize(256); }, "Imagen DSK sin pistas"},
      {"short header", [](auto& f) { f.resize(100); }, "Imagen DSK incompleta"},
      {"track size below 256", [](auto& f) { f[50] = 100, f[51] = 0; }, "Imagen DSK: tamaño"},
      {"30 sector records", [](auto& f) { f[256 + 21] = 30; }, "Imagen DSK: la pista 0"},
      {"track block cut short", [](auto& f) { f.resize(f.size() - 3000); }, ""},
      {"more blocks than tracks x sides", [](auto& f) { f[48] = 1; }, ""},
      {"track size beyond the file", [](auto& f) { f[51] = 0xFF; }, ""},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Caso);
    auto f = buena;
    k.Dana(f);
    // Reads the whole disk as well as opening it, so an error that appears only on reading counts
    // too.
    const std::string e = Error([&] {
      auto im = Abre(f);
      Sectores(*im, 0, int32_t(im->NSects()));
    });
    // An empty prefix would match any message, so the cases that must open are compared with "-"
    // instead.
    if (k.Mensaje.empty())
      EXPECT_EQ(e, "-");
    else
      EXPECT_EQ(e.substr(0, k.Mensaje.size()), k.Mensaje);
  }
  // A track cut short reads what is there and filler for the rest.
  auto f = buena;
  // Keeps track 0 whole, then the information block of track 1, its first sector and 10 bytes of
  // the second: 5898 bytes. Byte 9 of that second sector is thus real and byte 10 is filler.
  f.resize(256 + (256 + 9 * 512) + 256 + 512 + 10);
  auto im = Abre(f);
  auto b = Sectores(*im, 9, 2);
  EXPECT_EQ(b[0], buena[256 + 4864 + 256 + 0]);
  EXPECT_EQ(b[512 + 9], f[256 + 4864 + 256 + 512 + 9]);
  EXPECT_EQ(b[512 + 10], 0xE5);
}

TEST(DSK, RegistroYFicherosDeLibdsk) {
  TEdicionTemporal ed(EdicionImg());
  // Checked before the tools are looked for, so the registration is tested even where libdsk is
  // missing.
  EXPECT_EQ(EdicionImg().ListaImagenes.front().Clase, &TIm_DSK::Clase);
  if (!apoyo::Existe("dskform") || !apoyo::Existe("dsktrans"))
    GTEST_SKIP() << "dskform or dsktrans (libdsk-utils) missing";
  apoyo::TCarpeta c;
  struct {
    const char* Formato;
    const char* Tipo;
    int MSector;
  } casos[] = {{"cpcdata", "edsk", 0xC1},
               {"cpcsys", "edsk", 0x41},
               {"pcw180", "dsk", 0x01},
               {"cpcdata", "dsk", 0xC1}};
  for (auto& k : casos) {
    SCOPED_TRACE(std::string(k.Formato) + " " + k.Tipo);
    const std::string d = c / "d.dsk", r = c / "d.raw";
    ASSERT_EQ(apoyo::Shell("rm -f '" + d + "' '" + r + "' && dskform -type " + k.Tipo +
                           " -format " + k.Formato + " '" + d + "' >/dev/null 2>&1")
                  .Codigo,
              0);
    // Recognisable content in every sector: raw in, DSK out, then read back raw.
    const auto crudo = Crudo(360, 7);
    apoyo::EscribeFichero(r, crudo);
    ASSERT_EQ(apoyo::Shell("dsktrans -itype raw -format " + std::string(k.Formato) + " -otype " +
                           k.Tipo + " '" + r + "' '" + d + "' >/dev/null 2>&1")
                  .Codigo,
              0);
    // Opened for writing because sector 100 is changed below. Detection and identification must
    // come before the stream is moved into the image.
    auto fl = TFileStream::Abre(d, TModoFichero::LecturaEscrituraExcl);
    ASSERT_TRUE(fl);
    ASSERT_TRUE(TIm_DSK::Detecta(*fl));
    ASSERT_EQ(TIm_Virtual::Identifica(*fl), &TIm_DSK::Clase);
    {
      // The inner block destroys the image, and the stream it owns, before dsktrans opens the same
      // file.
      TIm_DSK im(std::move(fl));
      EXPECT_EQ(im.MSector, k.MSector);
      EXPECT_EQ(Sectores(im, 0, 360), crudo);
      im.EscribeSectores(100, 1, std::vector<uint8_t>(512, 0x77));
    }
    ASSERT_EQ(apoyo::Shell("rm -f '" + r + "' && dsktrans -format " + k.Formato + " -otype raw '" +
                           d + "' '" + r + "' >/dev/null 2>&1")
                  .Codigo,
              0);
    auto esperado = crudo;
    std::memset(&esperado[100 * 512], 0x77, 512);
    // libdsk must see the new sector at byte 51200 and all the others as they were, which checks
    // the write with a reader other than TIm_DSK.
    EXPECT_EQ(apoyo::LeeFichero(r), esperado);
  }
}

}  // namespace
