// Writes on Amiga floppies built from the on-disk tables: every operation reread by our
// reader and by unadf, and every write of each operation failed in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "core/edicion.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "filesystems/amiga/amiga.h"
#include "tests/support/amiga_fixture.h"
#include "tests/support/apoyo.h"
#include "tests/support/ochobits_apoyo.h"
#include "tests/support/ochobits_fixture.h"

namespace {

using ochofix::Contenido;
using ochofix::Error;
using ochofix::Relleno;
using TBytes = std::vector<uint8_t>;

// A medium in memory whose write number Corte and every later one fail.
class TFlujoCorte : public TMemoryStream {
 public:
  // Corte counts from zero: 0 makes the first write fail, and SIZE_MAX in practice none.
  TFlujoCorte(TBytes D, size_t Corte) : TMemoryStream(std::move(D), "d.adf"), Corte_(Corte) {}
  void WriteAt(uint64_t Pos, std::span<const uint8_t> B) override {
    // The counter also advances on writes that fail, and the throw comes before the base class is
    // called, so a failed write leaves no bytes behind. Without a cut, the counter ends as the
    // number of writes made.
    if (Escrituras++ >= Corte_) throw EImagen("crash");
    TMemoryStream::WriteAt(Pos, B);
  }
  size_t Escrituras = 0;

 private:
  size_t Corte_;
};

// Disco owns the stream and Medio only points into it, so Medio is valid no longer than Disco.
struct TAbierto {
  TFlujoCorte* Medio;
  std::unique_ptr<TDisco> Disco;
  // Throws when there is no partition or when the first one was not opened as an Amiga volume, so
  // a test cannot go on with the wrong file system.
  TSis_Amiga& S() { return dynamic_cast<TSis_Amiga&>(*Disco->Particiones.at(0)); }
};
TAbierto Abre(const TBytes& Img, size_t Corte = SIZE_MAX) {
  // The stream gets its own copy of the image, so one base image can serve many runs. The plain
  // pointer is taken before ownership moves away.
  auto f = std::make_unique<TFlujoCorte>(Img, Corte);
  TFlujoCorte* m = f.get();
  return {m, AbreFlujo(std::move(f), true)};
}

TArchivo& Inserta(TArchivo& Dir, const std::string& Nom, const TBytes& D) {
  TMemoryStream m(D);
  return Dir.EscribeEn(m, Nom);
}

// What an independent reading finds wrong: every block the tree holds is marked used
// in the bitmap, and unadf lists the whole volume. Empty: nothing.
std::string Comprueba(const TBytes& Img) {
  // The root sits in the middle of the volume: an image of 901120 bytes has 1760 blocks, so its
  // root is block 880. The long at offset 316 of the root gives the bitmap block.
  const uint32_t raiz = uint32_t(Img.size() / 512 / 2), mapa = adffix::Long(Img, raiz, 316);
  auto libre = [&](uint32_t b) {
    // The map starts at block 2, after one long that is skipped, and a set bit means free. For
    // block 882 the index is 880, which is bit 16 of the long at offset 4 + 4 * 27 = 112.
    return adffix::Long(Img, mapa, 4 + 4 * ((b - 2) / 32)) >> ((b - 2) % 32) & 1;
  };
  // Directories still to be walked. Every header goes into vistos, so one reached twice, through a
  // cycle or from two chains, ends the walk instead of repeating it forever.
  std::vector<uint32_t> pendientes{raiz};
  std::set<uint32_t> vistos;
  std::string r;
  while (!pendientes.empty()) {
    const uint32_t d = pendientes.back();
    pendientes.pop_back();
    // A directory has 72 hash slots from offset 24 on, and headers sharing a slot are chained
    // through the long at offset 496.
    for (int i = 0; i < 72; ++i)
      for (uint32_t h = adffix::Long(Img, d, 24 + 4 * size_t(i)); h;
           h = adffix::Long(Img, h, 496)) {
        if (!vistos.insert(h).second) return "loop";
        std::vector<uint32_t> suyos{h};
        if (int32_t(adffix::Long(Img, h, 508)) == 2) pendientes.push_back(h);
        // Follows the extension blocks of a file through offset 504. The break at the end stops
        // after the first pass for anything whose type is not -3, the type of a file.
        for (uint32_t t = h; t; t = adffix::Long(Img, t, 504)) {
          if (t != h) suyos.push_back(t);
          // The long at offset 8 counts the data pointers in this block, and they are stored
          // backwards: the first at 24 + 4 * 71 = 308, the second at 304.
          for (uint32_t k = 0; k < adffix::Long(Img, t, 8); ++k)
            suyos.push_back(adffix::Long(Img, t, 24 + 4 * (71 - k)));
          if (int32_t(adffix::Long(Img, h, 508)) != -3) break;
        }
        for (uint32_t b : suyos)
          if (libre(b)) r += Formato("block %d of header %d is free; ", b, h);
      }
  }
  if (!r.empty()) return r;
  // Where unadf is not installed, the result rests on the walk above alone.
  if (!apoyo::Existe("unadf")) return "";
  apoyo::TCarpeta c;
  apoyo::EscribeFichero(c / "d.adf", Img);
  // The time limit keeps a damaged chain from hanging the test, and stderr is joined in because
  // the next line looks for "Error" in the text.
  auto u = apoyo::Shell("timeout 60 unadf -lr " + (c / "d.adf") + " 2>&1");
  if (u.Codigo != 0 || u.Salida.find("Error") != std::string::npos) return "unadf: " + u.Salida;
  return "";
}

// One file that needs extension blocks, since a block holds 72 pointers and 80000 bytes take more
// than 150 blocks, and one that fits in a single data block.
const TBytes kGrande = Relleno(80000, 9), kPoco = Relleno(300, 4);

TEST(AmigaEscritura, InsertaCreaRenombraYBorra) {
  TEdicionTemporal g(EdicionImg());
  for (uint8_t flags : {0, 1, 2, 3}) {
    SCOPED_TRACE(Formato("DOS\\%d", int(flags)));
    auto a = Abre(adffix::DiscoADF({adffix::Dir("c"), adffix::Fich("c/dir", kPoco)}, flags));
    TSis_Amiga& s = a.S();
    uint64_t total = 0, antes = 0, despues = 0;
    s.Espacio(total, antes);
    TArchivo& d = s.Root().CreaDir("Trabajo");
    Inserta(d, "grande.bin", kGrande);
    Inserta(d, "vacío", {});
    Inserta(*s.BuscaRuta(s.Root(), "c"), "Copia", kPoco);
    // Names clash regardless of case. The next two refusals cover a forbidden character and a name
    // of 31 characters, one more than the format allows.
    EXPECT_EQ(Error([&] { Inserta(d, "GRANDE.BIN", kPoco); }), "Ya existe el archivo");
    EXPECT_EQ(Error([&] { Inserta(d, "a:b", kPoco); }), "Amiga: nombre no válido: \"a:b\"");
    EXPECT_EQ(Error([&] { Inserta(d, std::string(31, 'x'), kPoco); }),
              "Amiga: nombre no válido: \"" + std::string(31, 'x') + "\"");
    TArchivo& r = *s.BuscaRuta(s.Root(), "c/dir");
    r.Nombre = "list";
    r.Actualiza();
    // Case only (the same hash slot) and the read-only attribute: the header in place.
    r.Nombre = "LIST";
    r.Atributos = atRO;
    r.Actualiza();
    s.BuscaRuta(s.Root(), "c/Copia")->Borra();
    Inserta(s.Root(), "viaja", kPoco).Mueve(d);
    // The insertion in the root succeeds and the move is refused because Trabajo already has a
    // "viaja". The file stays in the root, so the next line can delete it.
    EXPECT_EQ(Error([&] { Inserta(s.Root(), "viaja", kPoco).Mueve(d); }), "Ya existe el archivo");
    s.BuscaRuta(s.Root(), "viaja")->Borra();
    EXPECT_EQ(Error([&] { s.BuscaRuta(s.Root(), "Trabajo")->Borra(); }),
              "El directorio no está vacío");

    const TBytes img = a.Medio->Data;
    EXPECT_EQ(Comprueba(img), "");
    // Opened again from the bytes alone, so what follows checks what reached the medium and not
    // the tree that the first volume keeps in memory.
    auto b = Abre(img);
    TSis_Amiga& t = b.S();
    THallazgos hallazgos;
    EXPECT_TRUE(t.Comprueba(hallazgos));
    // The streamed text is evaluated only when the expectation fails, so hallazgos[0] is not
    // touched while the list is empty.
    EXPECT_TRUE(hallazgos.empty()) << hallazgos[0].Clase << ": " << hallazgos[0].Texto;
    EXPECT_EQ(Contenido(*t.BuscaRuta(t.Root(), "Trabajo/viaja")), kPoco);
    EXPECT_EQ(Contenido(*t.BuscaRuta(t.Root(), "Trabajo/grande.bin")), kGrande);
    EXPECT_EQ(t.BuscaRuta(t.Root(), "Trabajo/vacío")->Long, 0);
    EXPECT_EQ(Contenido(*t.BuscaRuta(t.Root(), "c/list")), kPoco);
    EXPECT_EQ(t.BuscaRuta(t.Root(), "c/list")->Nombre, "LIST");
    EXPECT_EQ(t.BuscaRuta(t.Root(), "c/list")->Atributos, atRO);
    EXPECT_EQ(t.BuscaRuta(t.Root(), "c/dir"), nullptr);
    EXPECT_EQ(t.BuscaRuta(t.Root(), "c/Copia"), nullptr);
    // Dir, three headers and the data with its extension block; the copy's blocks came back.
    const uint64_t datos = flags & 1 ? 157 : 164;
    t.Espacio(total, despues);
    EXPECT_EQ(antes - despues, (1 + 3 + datos + 2 + 1) * 512);

    if (apoyo::Existe("unadf")) {
      apoyo::TCarpeta c;
      apoyo::EscribeFichero(c / "d.adf", img);
      auto u = apoyo::Shell("unadf -p " + (c / "d.adf") + " Trabajo/grande.bin 2>/dev/null");
      EXPECT_EQ(u.Salida, std::string(kGrande.begin(), kGrande.end()));
      u = apoyo::Shell("unadf -lr " + (c / "d.adf") + " 2>/dev/null");
      EXPECT_NE(u.Salida.find("c/LIST"), std::string::npos) << u.Salida;
      // Compared only up to the accented letter, so the encoding that unadf prints it in does not
      // matter.
      EXPECT_NE(u.Salida.find("Trabajo/vac"), std::string::npos) << u.Salida;
      EXPECT_EQ(u.Salida.find("Copia"), std::string::npos) << u.Salida;
    }
    // Deleting the rest gives every block back.
    for (const char* p :
         {"Trabajo/grande.bin", "Trabajo/vacío", "Trabajo/viaja", "Trabajo", "c/list", "c"})
      t.BuscaRuta(t.Root(), p)->Borra();
    // The list above names the contents before their directory, since a directory that still has
    // entries refuses to go. Four blocks remain taken on an empty volume, 2048 bytes in all.
    uint64_t vacio = 0;
    t.Espacio(total, vacio);
    EXPECT_EQ(vacio, total - 4 * 512);
    EXPECT_TRUE(t.Root().Hijos.empty());
  }
}

TEST(AmigaEscritura, ComprobacionDelMapaDeBits) {
  TEdicionTemporal g(EdicionImg());
  const TBytes base = adffix::DiscoADF({adffix::Fich("a", kPoco), adffix::Fich("b", kPoco)}, 0);
  const uint32_t a = adffix::CabeceraADF(base, "a", 0), b = adffix::CabeceraADF(base, "b", 0);
  const uint32_t datoA = adffix::Long(base, a, 24 + 4 * 71);
  // Puts each finding as class, entry and first sector. A finding without an entry leaves two
  // spaces together, as in "lost  2".
  auto hallazgos = [](const TBytes& I) {
    auto d = Abre(I);
    THallazgos h;
    d.S().Comprueba(h);
    std::string r;
    for (auto& x : h)
      r += x.Clase + " " + x.Entrada + (x.Sectores.empty() ? "" : Formato(" %d", x.Sectores[0])) +
           "; ";
    return r;
  };
  EXPECT_EQ(hallazgos(base), "");
  const uint32_t mapa = 881;
  auto x = base;
  // "a"'s data block marked free; a block marked used that nobody holds.
  adffix::PonLong(x, mapa, 4 + 4 * ((datoA - 2) / 32),
                  adffix::Long(x, mapa, 4 + 4 * ((datoA - 2) / 32)) | 1u << ((datoA - 2) % 32));
  adffix::SellaADF(x, mapa, 0);
  // Bit 0 of the first map long is block 2, the first one the map covers. The map is sealed after
  // each edit to keep its checksum in step with its bits.
  adffix::PonLong(x, mapa, 4, adffix::Long(x, mapa, 4) & ~1u);
  adffix::SellaADF(x, mapa, 0);
  EXPECT_EQ(hallazgos(x), Formato("free-in-use a %d; lost  2; ", datoA));
  // "b" takes "a"'s data block, which names "a" as its file.
  x = base;
  adffix::PonLong(x, b, 24 + 4 * 71, datoA);
  // The two findings are searched for one by one, so others may appear beside them: the block that
  // "b" used before is no longer held by any file.
  const std::string h = hallazgos(x);
  EXPECT_NE(h.find(Formato("cross-link a %d", datoA)), std::string::npos) << h;
  EXPECT_NE(h.find(Formato("damaged b %d", b)), std::string::npos) << h;
}

TEST(AmigaEscritura, CacheDeDirectoriosSoloLectura) {
  TEdicionTemporal g(EdicionImg());
  // Flags 5 is a volume with directory cache. It opens like the others, and only the write is
  // refused, with a message of its own.
  auto b = Abre(adffix::DiscoADF({adffix::Fich("a", kPoco)}, 5));
  EXPECT_EQ(Error([&] { Inserta(b.S().Root(), "x", kPoco); }),
            "Amiga: los volúmenes con caché de directorios son de solo lectura");
}

// Every write of each operation fails in turn: the volume still opens, every file
// reads, no block the tree holds is free, and unadf lists it.
TEST(AmigaEscritura, CadaEscrituraFallida) {
  TEdicionTemporal g(EdicionImg());
  const struct {
    const char* Que;
    std::function<void(TSis_Amiga&)> Hace;
  } casos[] = {
      {"insert", [](TSis_Amiga& s) { Inserta(*s.BuscaRuta(s.Root(), "d"), "nuevo", kGrande); }},
      {"mkdir", [](TSis_Amiga& s) { s.Root().CreaDir("otro"); }},
      {"delete", [](TSis_Amiga& s) { s.BuscaRuta(s.Root(), "d/a")->Borra(); }},
      {"move",
       [](TSis_Amiga& s) { s.BuscaRuta(s.Root(), "b")->Mueve(*s.BuscaRuta(s.Root(), "d")); }},
      {"rename",
       [](TSis_Amiga& s) {
         TArchivo& a = *s.BuscaRuta(s.Root(), "d/a");
         a.Nombre = "renombrado";
         a.Actualiza();
       }},
      {"read-only",
       [](TSis_Amiga& s) {
         TArchivo& a = *s.BuscaRuta(s.Root(), "d/a");
         a.Atributos = atRO;
         a.Actualiza();
       }},
  };
  for (uint8_t flags : {0, 1}) {
    const TBytes base = adffix::DiscoADF(
        {adffix::Dir("d"), adffix::Fich("d/a", kGrande), adffix::Fich("b", kPoco)}, flags);
    for (const auto& k : casos) {
      // A first run without a cut counts the writes of the operation. The loop then repeats it
      // from the same base once per write, failing at 0, 1 and so on up to n - 1.
      auto todo = Abre(base);
      k.Hace(todo.S());
      const size_t n = todo.Medio->Escrituras;
      ASSERT_GT(n, 0u) << k.Que;
      for (size_t corte = 0; corte < n; ++corte) {
        SCOPED_TRACE(Formato("%s DOS\\%d, fails at write %d of %d", k.Que, int(flags), corte, n));
        auto a = Abre(base, corte);
        // The failure must reach the caller; an operation that swallowed it would look finished.
        EXPECT_NE(Error([&] { k.Hace(a.S()); }), "-");
        const TBytes img = a.Medio->Data;
        ASSERT_EQ(Comprueba(img), "");
        auto b = Abre(img);
        // Cast through a pointer, so a volume that is no longer recognised fails the assertion
        // below with its trace instead of throwing bad_cast.
        TSis_Amiga* s = dynamic_cast<TSis_Amiga*>(b.Disco->Particiones.at(0).get());
        ASSERT_NE(s, nullptr);
        // At worst lost space; "b" where it was or where it went, unless lost moving.
        THallazgos h;
        s->Comprueba(h);
        // Blocks marked used that nobody holds are the one kind of leftover accepted. A block in
        // use but marked free could be handed to another file, so it fails here.
        for (auto& x : h) EXPECT_EQ(x.Clase, "lost") << x.Texto;
        TArchivo* f = s->BuscaRuta(s->Root(), "b");
        if (!f) f = s->BuscaRuta(s->Root(), "d/b");
        if (f) {
          EXPECT_EQ(Contenido(*f), kPoco);
        }
        // Only a move interrupted between its writes may leave "b" in neither directory. In the
        // other operations it must still be found, and wherever it is found its bytes must be
        // whole.
        EXPECT_TRUE(f || std::string(k.Que) == "move");
      }
    }
  }
}

}  // namespace
