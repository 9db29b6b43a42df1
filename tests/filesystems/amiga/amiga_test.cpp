// Amiga floppies built from the on-disk tables; unadf lists and extracts the same
// images where it is installed.
#include "filesystems/amiga/amiga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/calendario.h"
#include "core/edicion.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "tests/support/amiga_fixture.h"
#include "tests/support/apoyo.h"
#include "tests/support/ochobits_apoyo.h"
#include "tests/support/ochobits_fixture.h"

namespace {

using adffix::TEntradaADF;
using apoyo::TCarpeta;
using ochofix::Contenido;
using ochofix::Error;
using ochofix::Relleno;

// Goes through a real file in C, so the name's extension takes part in how the image is opened.
// Deteccion passes "d.img" to cover another one. The overload further down opens from memory
// instead.
std::unique_ptr<TDisco> Abre(const TCarpeta& C, const std::vector<uint8_t>& Img,
                             const std::string& Nombre = "d.adf") {
  apoyo::EscribeFichero(C / Nombre, Img);
  return AbreImagen(C / Nombre);
}

// Throws when the first partition is not Amiga, carrying the reason that TSis_No holds, so a test
// fails with the message of the reader itself and not on a null pointer. The reference is valid
// only while D lives.
TSis_Amiga& Sistema(TDisco& D) {
  auto* s = dynamic_cast<TSis_Amiga*>(D.Particiones.at(0).get());
  if (!s) {
    auto* no = dynamic_cast<TSis_No*>(D.Particiones.at(0).get());
    throw std::runtime_error("not an Amiga volume: " + (no ? no->Error() : ""));
  }
  return *s;
}

// A file of 100000 bytes needs 205 OFS or 196 FFS blocks: two extension blocks.
const std::vector<TEntradaADF> kEntradas = {
    adffix::Dir("Devs"),
    adffix::Dir("Devs/Keymaps"),
    adffix::Fich("Devs/Keymaps/gb", Relleno(700, 3), 0x10, "keymap"),
    adffix::Fich("grande", Relleno(100000, 7), 0x05),
    adffix::Fich("vacio", {}),
    adffix::Fich("justo", Relleno(488, 11)),
    adffix::Fich("Devs/system-configuration", Relleno(232, 5)),
};

// Bit 0 of flags picks the block layout: clear is OFS with 488 data bytes per block, set is FFS
// with 512. "justo" has exactly 488 bytes, so it fills one OFS block to the last byte, and "vacio"
// has no data block at all.
TEST(Amiga, ListaYLeeCadaVariante) {
  TEdicionTemporal g(EdicionImg());
  for (uint8_t flags = 0; flags <= 5; ++flags)
    for (bool hd : {false, true}) {
      SCOPED_TRACE(Formato("DOS\\%d hd %d", int(flags), int(hd)));
      TCarpeta c;
      auto d = Abre(c, adffix::DiscoADF(kEntradas, flags, hd));
      TSis_Amiga& s = Sistema(*d);
      EXPECT_EQ(s.Root().Nombre, "Prueba");
      for (const auto& e : kEntradas) {
        TArchivo* a = s.BuscaRuta(s.Root(), e.Ruta);
        ASSERT_NE(a, nullptr) << e.Ruta;
        EXPECT_EQ(a->EsDir(), e.Dir) << e.Ruta;
        if (e.Dir) continue;
        EXPECT_EQ(a->Long, int64_t(e.Datos.size())) << e.Ruta;
        EXPECT_EQ(Contenido(*a), e.Datos) << e.Ruta;
      }
      // Only Devs, grande, vacio and justo hang from the root; the other three entries are below
      // Devs.
      EXPECT_EQ(s.Root().Hijos.size(), 4u);
      uint64_t total = 0, libre = 0;
      ASSERT_TRUE(s.Espacio(total, libre));
      EXPECT_EQ(total, (hd ? 3520u : 1760u) * 512);
      // Boot, root, bitmap, 7 headers, the data and 2 extension blocks of "grande".
      const uint64_t usados = 4 + 7 + 2 + 1 + 1 + (flags & 1 ? 196 : 205) + 2;
      // The terms 2 + 1 + 1 are the data of gb (700 bytes), justo and system-configuration; vacio
      // adds none. For OFS that makes 4 + 7 + 4 + 205 + 2 = 222 used blocks, so a 1760-block disk
      // has 1538 free. FFS uses 213 and leaves 1547.
      EXPECT_EQ(libre, total - usados * 512);
    }
}

// Every entry under A as unadf -lr lists it: "size  date  time  path" ("/" ends a
// directory, which shows no size; ", comment" after a file with one).
void Listado(TArchivo& A, std::vector<std::string>& R) {
  for (auto& h : A.Hijos) {
    // The text has the form "1990-05-17 12:34:56": after the dashes become slashes, characters 0
    // to 9 are the date and those from 11 on the time.
    std::string f = MomentoATexto(h->Momento);
    for (char& ch : f)
      if (ch == '-') ch = '/';
    // Sizes must fit in seven digits, because the padding below is computed as 7 - tam.size() in
    // an unsigned type. The largest file here, 100000 bytes, takes six.
    const std::string tam = h->EsDir() ? "" : std::to_string(h->Long);
    std::string com;
    TLineas p;
    h->Sistema().LeerPropsArchivo(p, *h);
    for (auto& l : p)
      if (l.rfind("Comentario=", 0) == 0) com = ", " + l.substr(11);
    R.push_back(std::string(7 - tam.size(), ' ') + tam + "  " + f.substr(0, 10) + "  " +
                f.substr(11) + "  " + h->Ruta() + (h->EsDir() ? "/" : com));
    // Parents come before their children here, but the caller sorts both listings, so the order of
    // the walk does not matter.
    if (h->EsDir()) Listado(*h, R);
  }
}

TEST(Amiga, UnadfListaYExtraeLoMismo) {
  if (!apoyo::Existe("unadf")) GTEST_SKIP() << "unadf not installed";
  TEdicionTemporal g(EdicionImg());
  std::vector<TEntradaADF> e = kEntradas;
  // Enough names in one directory for every hash slot to hold a chain.
  for (int i = 0; i < 150; ++i)
    e.push_back(adffix::Fich(Formato("f%.3d", i), Relleno(i, uint8_t(i))));
  for (uint8_t flags : {0, 1, 2, 3}) {
    SCOPED_TRACE(Formato("DOS\\%d", int(flags)));
    TCarpeta c;
    auto d = Abre(c, adffix::DiscoADF(e, flags));
    TSis_Amiga& s = Sistema(*d);
    std::vector<std::string> nuestro;
    Listado(s.Root(), nuestro);
    auto r = apoyo::Shell("unadf -lr " + (c / "d.adf") + " 2>/dev/null");
    ASSERT_EQ(r.Codigo, 0) << r.Salida;
    std::vector<std::string> suyo;
    std::istringstream in(r.Salida);
    // Keeps entry lines and drops headings. An entry starts with its size right-aligned in seven
    // columns, so sizes of up to six digits leave at least one leading space.
    for (std::string l; std::getline(in, l);)
      if (l.size() > 20 && l[0] == ' ') suyo.push_back(l);
    // std::set_difference needs both ranges sorted.
    std::sort(nuestro.begin(), nuestro.end());
    std::sort(suyo.begin(), suyo.end());
    std::vector<std::string> solo_nuestro, solo_suyo;
    // The difference is taken in both directions, so a failure prints the exact lines that one
    // side has and the other lacks.
    std::set_difference(nuestro.begin(), nuestro.end(), suyo.begin(), suyo.end(),
                        std::back_inserter(solo_nuestro));
    std::set_difference(suyo.begin(), suyo.end(), nuestro.begin(), nuestro.end(),
                        std::back_inserter(solo_suyo));
    EXPECT_EQ(solo_nuestro, std::vector<std::string>{});
    EXPECT_EQ(solo_suyo, std::vector<std::string>{});
    // Two empty listings would also show no differences; this count, 7 + 150 = 157 entries, rules
    // that out.
    EXPECT_EQ(nuestro.size(), e.size());
    std::filesystem::create_directories(c / "x");
    r = apoyo::Shell("unadf " + (c / "d.adf") + " -d " + (c / "x") + " >/dev/null 2>&1");
    ASSERT_EQ(r.Codigo, 0);
    for (const auto& k : e)
      if (!k.Dir) {
        TArchivo* a = s.BuscaRuta(s.Root(), k.Ruta);
        ASSERT_NE(a, nullptr) << k.Ruta;
        // The expected bytes are the ones unadf extracted, not the ones the fixture was given, so
        // both readers are compared on the same image.
        EXPECT_EQ(Contenido(*a), apoyo::LeeFichero(c / ("x/" + k.Ruta))) << k.Ruta;
      }
  }
}

TEST(Amiga, FechasProteccionComentariosYEnlaces) {
  TEdicionTemporal g(EdicionImg());
  TCarpeta c;
  auto d = Abre(c, adffix::DiscoADF({adffix::Fich("lib", Relleno(10, 1), 0x15, "a library"),
                                     adffix::Blando("atajo", "DH0:../../etc/passwd")}));
  TSis_Amiga& s = Sistema(*d);
  TArchivo& lib = *s.BuscaRuta(s.Root(), "lib");
  EXPECT_EQ(MomentoATexto(lib.Momento), "1990-05-17 12:34:56");
  EXPECT_EQ(lib.Atributos, atRO | atArc);
  TLineas l;
  s.LeerPropsArchivo(l, lib);
  // The last argument is the variant the image was built with, DOS\1 here, as the volume
  // properties checked below confirm.
  const uint32_t cab = adffix::CabeceraADF(apoyo::LeeFichero(c / "d.adf"), "lib", 1);
  // The four low protection bits deny when set, the higher ones grant. 0x15 sets bit 4 (archive),
  // bit 2 (no write) and bit 0 (no delete), so in the order hsparwed it reads ---ar-e-.
  EXPECT_EQ(l, (TLineas{"Protección=---ar-e-", "Comentario=a library", Formato("Bloque=%d", cab)}));
  // A soft link is an entry of its own kind, its target only told.
  TArchivo& at = *s.BuscaRuta(s.Root(), "atajo");
  EXPECT_EQ(at.Tipo(), TTipoArchivo::Otro);
  l.clear();
  s.LeerPropsArchivo(l, at);
  EXPECT_EQ(l.back(), "Enlace simbólico=DH0:../../etc/passwd");
  EXPECT_TRUE(Contenido(at).empty());
  // Cleared so that the comparison of the whole list sees the volume's lines alone.
  l.clear();
  s.LeerProps(l);
  EXPECT_EQ(
      l, (TLineas{"Sistema=Amiga FFS (DOS\\1)", "Volumen=Prueba", "Bloques=1760", "Bloque raíz=880",
                  "Creado=1990-05-17 12:34:56", "Modificado=1990-05-17 12:34:56"}));
}

TEST(Amiga, EnlaceDuroMostradoSinSeguirlo) {
  TEdicionTemporal g(EdicionImg());
  auto img = adffix::DiscoADF(
      {adffix::Dir("d"), adffix::Fich("d/orig", Relleno(50, 1)), adffix::Fich("enlace", {})});
  const uint32_t orig = adffix::CabeceraADF(img, "d/orig", 1),
                 enl = adffix::CabeceraADF(img, "enlace", 1);
  // Turns the empty file into a hard link by hand: secondary type -4 at 508, the block of the real
  // file at 468, and in the real file the link's block at 472. Both ends are set because a linked
  // file points back to its links.
  adffix::PonLong(img, enl, 508, uint32_t(-4));
  adffix::PonLong(img, enl, 468, orig);
  adffix::PonLong(img, orig, 472, enl);
  apoyo::TCarpeta c;
  auto d = Abre(c, img);
  TSis_Amiga& s = Sistema(*d);
  TArchivo& e = *s.BuscaRuta(s.Root(), "enlace");
  EXPECT_EQ(e.Tipo(), TTipoArchivo::Otro);
  EXPECT_TRUE(Contenido(e).empty());
  TLineas l;
  s.LeerPropsArchivo(l, e);
  EXPECT_EQ(l.back(), "Enlace duro=/d/orig");
  // Neither the link nor the file it names is deleted: the other would dangle.
  EXPECT_EQ(Error([&] { e.Borra(); }), "Amiga: no se borran enlaces duros");
  // Apart from the long at 472, orig is an ordinary file header; that back pointer is what ties it
  // to the link.
  EXPECT_EQ(Error([&] { s.BuscaRuta(s.Root(), "d/orig")->Borra(); }),
            "Amiga: no se borran enlaces duros");
}

TEST(Amiga, Deteccion) {
  TEdicionTemporal g(EdicionImg());
  const auto img = adffix::MuestraADF();
  TCarpeta c;
  // Known by content, whatever the name.
  EXPECT_NO_THROW(Sistema(*Abre(c, img, "d.img")));
  // Each case changes one byte: the "DOS" signature, a variant number past 5, and in root block
  // 880 the low bytes of the big-endian primary type (2 becomes 3) and secondary type (1 becomes
  // 2).
  const std::pair<size_t, uint8_t> casos[] = {
      {0, 'd'}, {3, 6}, {880 * 512 + 3, 3}, {880 * 512 + 511, 2}};
  for (auto [off, v] : casos) {
    auto x = img;
    x[off] = v;
    auto d = Abre(c, x);
    EXPECT_EQ(dynamic_cast<TSis_Amiga*>(d->Particiones[0].get()), nullptr) << off;
    EXPECT_FALSE(TSis_Amiga::Motivo(*d, d->Entero()).empty()) << off;
  }
}

// The error opening Img ("-" when it opens), or else the one reading Ruta ("-": none).
std::string Abre(const std::vector<uint8_t>& Img, const std::string& Ruta) {
  // d has to stay alive to the end of the function, since s refers to a partition it owns.
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(Img, "d.adf"));
  TSistema& s = *d->Particiones.at(0);
  if (auto* no = dynamic_cast<TSis_No*>(&s)) return "abrir: " + no->Error();
  // Ruta must exist in any image that opens, because the result of the search is dereferenced
  // directly.
  return Error([&] { Contenido(*s.BuscaRuta(s.Root(), Ruta)); });
}

TEST(Amiga, VolumenesDanados) {
  TEdicionTemporal g(EdicionImg());
  const std::vector<TEntradaADF> e = {adffix::Dir("d"), adffix::Fich("d/a", Relleno(40000, 2)),
                                      adffix::Fich("d/b", Relleno(600, 4))};
  for (uint8_t flags : {0, 1}) {
    SCOPED_TRACE(Formato("DOS\\%d", int(flags)));
    const auto img = adffix::DiscoADF(e, flags);
    // The undamaged image reads without error, so each message below comes from its own damage.
    EXPECT_EQ(Abre(img, "d/a"), "-");
    const uint32_t dir = adffix::CabeceraADF(img, "d", flags),
                   a = adffix::CabeceraADF(img, "d/a", flags),
                   b = adffix::CabeceraADF(img, "d/b", flags);
    // Data pointers run backwards from slot 71, so the first data block is at 24 + 4 * 71 = 308
    // and the second at 304. With 40000 bytes the file needs 82 OFS or 79 FFS blocks, more than
    // the 72 a header holds, hence one extension block.
    const uint32_t ext = adffix::Long(img, a, 504), dato = adffix::Long(img, a, 24 + 4 * 71);
    const std::string dañado = "abrir: Amiga: volumen dañado ";
    // Messages with "abrir:" appear on opening, which already walks the directory tree, so damage
    // to "d/b" shows although "d/a" is the file asked for. The others appear only when "d/a" is
    // read. Offsets in a header: 8 pointer count, 324 size, 496 next in the hash chain, 500
    // parent, 504 extension.
    const struct {
      std::function<void(std::vector<uint8_t>&)> Dana;
      std::string Error;
    } casos[] = {
        {[&](auto& x) { x[b * 512 + 330]++; },
         Formato("abrir: Amiga: el bloque %d (cabecera) tiene la suma de control mal", b)},
        // A chain back to itself, a directory inside itself, a link off the volume.
        {[&](auto& x) { adffix::PonLong(x, b, 496, b); },
         dañado + Formato("(\"d\": el bloque %d ya está en el árbol)", b)},
        {[&](auto& x) { adffix::PonLong(x, dir, 24 + 4 * 10, dir); },
         dañado + Formato("(\"d\": el bloque %d ya está en el árbol)", dir)},
        {[&](auto& x) { adffix::PonLong(x, b, 496, 5000); },
         dañado + "(\"d\": bloque 5000 fuera del volumen)"},
        {[&](auto& x) { adffix::PonLong(x, b, 500, 880); },
         dañado + Formato("(el bloque %d no es de \"d\")", b)},
        {[&](auto& x) { adffix::PonLong(x, b, 0, 8); },
         dañado + Formato("(el bloque %d no es una cabecera)", b)},
        // An extension block that names itself as the next, a size past the volume.
        {[&](auto& x) {
           // With a count of 0 the extension adds no data, so only the header's 72 blocks remain:
           // 35136 bytes in OFS or 36864 in FFS, short of 40000.
           adffix::PonLong(x, ext, 8, 0);
           adffix::PonLong(x, ext, 504, ext);
         },
         "Amiga: \"d/a\" es más largo que sus bloques"},
        {[&](auto& x) { adffix::PonLong(x, ext, 500, dir); },
         Formato("Amiga: volumen dañado (el bloque %d no es una extensión de \"d/a\")", ext)},
        {[&](auto& x) { adffix::PonLong(x, a, 324, 1000000); },
         "Amiga: \"d/a\" es más largo que el volumen"},
        {[&](auto& x) { adffix::PonLong(x, a, 24 + 4 * 70, 1); },
         "Amiga: \"d/a\" tiene el bloque 1 fuera del volumen"},
        {[&](auto& x) { adffix::PonLong(x, a, 8, 80); },
         Formato("Amiga: volumen dañado (bloque %d: 80 punteros)", a)},
    };
    for (const auto& k : casos) {
      // A fresh copy for each case keeps damages from adding up.
      auto x = img;
      k.Dana(x);
      EXPECT_EQ(Abre(x, "d/a"), k.Error);
    }
    // Old file system data blocks carry their file, place and checksum.
    if (flags == 0) {
      auto x = img;
      // The long at 8 is the block's place in the file, counted from 1.
      adffix::PonLong(x, dato, 8, 2);
      EXPECT_EQ(Abre(x, "d/a"),
                Formato("Amiga: el bloque %d no es el bloque de datos 1 de \"d/a\"", dato));
      x = img;
      // Byte 100 lies in the data, past the 24-byte block header, so the checksum is what reveals
      // the change.
      x[dato * 512 + 100]++;
      EXPECT_EQ(Abre(x, "d/a"),
                Formato("Amiga: el bloque %d (datos) tiene la suma de control mal", dato));
    }
  }
}

TEST(Amiga, LineaDeOrdenes) {
  TCarpeta c;
  apoyo::EscribeFichero(c / "d.adf", adffix::MuestraADF());
  ochofix::LsYExtrae(c, "d.adf", "1", "readme", "readme", {'h', 'i', '\n'});
  // Reads what the extraction in the line above left in "out", so it must come after it; the file
  // sits in a subdirectory, which shows that directories are extracted too.
  EXPECT_EQ(apoyo::LeeFichero(c / "out/s/startup-sequence").size(), 1000u);
}

}  // namespace
