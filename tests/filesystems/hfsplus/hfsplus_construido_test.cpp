// HFS Plus and HFSX volumes built in code: the tree, names as stored, dates, forks in
// the extents overflow file, catalogs of many nodes, hard links of files and folders,
// symbolic links, the HFS wrapper, compressed files and the journal.
#include <gtest/gtest.h>

#include <cstring>

#include "core/transferencia.h"
#include "tests/filesystems/hfsplus/hfsplus_apoyo.h"
#include "tests/support/apoyo.h"
#include "tests/support/hfsplus_fixture.h"

using namespace hfspprueba;
using hfspfix::TConstructor;
using hfspfix::TFicheroOp;
using hfspfix::TForma;

namespace {

// The same tree is built in three forms and read back against one set of expectations, so block
// size, node size and the rule for comparing names vary while the content stays put. Whatever
// differs between the forms is made to depend on k.O.HFSX.
TEST(HfsPlusConstruido, ArbolNombresFechasYExtensiones) {
  TZonaUTC utc;
  struct TCaso {
    const char* Que;
    TForma O;
  };
  TForma pequenos;
  pequenos.TamBloque = 512;
  pequenos.TamNodo = 512;  // many leaves and two index levels
  TForma hfsx;
  hfsx.HFSX = true;
  hfsx.Comparacion = 0xBC;
  hfsx.TamNodo = 8192;
  const TCaso casos[] = {{"HFS Plus", {}}, {"512-byte blocks and nodes", pequenos}, {"HFSX", hfsx}};
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    TConstructor c(k.O);
    const uint32_t docs = c.Carpeta(2, u"Docs");
    const uint32_t hondo = c.Carpeta(docs, u"Deep");
    c.Fichero(2, u"cafe\u0301", Datos(5, 1));  // decomposed, as the catalog keeps names
    c.Fichero(2, u"a/b", Datos(7, 2));         // shown as "a:b", as the system shows it
    c.Fichero(2, u"ctl\u0001", Datos(3, 3));
    TFicheroOp trozos;
    trozos.Trozos = 21;  // 8 in the record, 13 in two overflow records
    trozos.Recursos = 300;
    c.Fichero(hondo, u"fragmented", Datos(100000, 4), trozos);
    c.Fichero(docs, u"empty", {});
    // The index gives both name and size, so a file mixed up with a neighbour shows: i = 51 gives
    // 51 % 26 = 25, "Z", and 51 / 26 = 1, hence "file Z1" with 51 bytes, which is looked up below.
    for (int i = 0; i < 60; ++i)
      c.Fichero(docs,
                u"file " + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26),
                Datos(size_t(i), uint8_t(i)));
    // Two names that differ just in case can live in one folder when the volume tells case apart;
    // on plain HFS Plus they would be the same key.
    if (k.O.HFSX) c.Fichero(2, u"read me", Datos(9, 9));
    c.Fichero(2, u"Read Me", Datos(11, 8));
    auto d = Abre(c.Imagen());
    TSis_HFSPlus* s = Sis(*d);
    ASSERT_TRUE(s) << Error(*d);
    EXPECT_EQ(s->Root().Nombre, "Prueba");
    EXPECT_EQ(s->EsHFSX(), k.O.HFSX);
    EXPECT_EQ(s->DistingueMayusculas(), k.O.HFSX);
    // An overflow record holds eight extents, so the 13 left over from the file record take two: 8
    // + 5.
    EXPECT_EQ(s->RegistrosDesborde(), 2u);
    auto m = Arbol(s->Root());
    // Four files in the root, the two folders, and 62 files under them: 60 numbered, "empty" and
    // "fragmented". This stands before the lookups because operator[] on a map adds a missing key.
    EXPECT_EQ(m.size(), 4u + 2 + 62 + (k.O.HFSX ? 1 : 0));
    EXPECT_EQ(m["Docs/Deep/fragmented"], 100000);
    EXPECT_EQ(m["cafe\xcc\x81"], 5);
    EXPECT_EQ(m["a:b"], 7);
    EXPECT_EQ(m["Docs/file Z1"], 51);
    EXPECT_EQ(m["Read Me"], 11);
    // count() leaves the map as it is, where m["read me"] would insert an entry on plain HFS Plus
    // and upset the file total taken from m.size() at the end.
    EXPECT_EQ(m.count("read me"), k.O.HFSX ? 1u : 0u);
    TArchivo* f = BuscaRuta(s->Root(), "Docs/Deep/fragmented");
    ASSERT_TRUE(f);
    EXPECT_EQ(Contenido(*f), Datos(100000, 4));
    EXPECT_TRUE(TieneLinea(*f, "Bifurcación de recursos=300 bytes"));
    // No date is handed to the builder, so this is the one it stamps by itself. The utc object at
    // the top must outlive this check.
    EXPECT_DOUBLE_EQ(f->Momento, FechaAMomento(2024, 3, 5, 6, 7, 8));
    TArchivo* ab = BuscaRuta(s->Root(), "a:b");
    ASSERT_TRUE(ab);
    EXPECT_EQ(Contenido(*ab), Datos(7, 2));
    EXPECT_EQ(ab->NombreWin(), "a:b");
    TArchivo* ctl = BuscaRuta(s->Root(), "ctl\x01");
    ASSERT_TRUE(ctl);
    EXPECT_EQ(ctl->NombreWin(), "ctl_");
    TLineas p;
    s->LeerProps(p);
    EXPECT_NE(std::find(p.begin(), p.end(), k.O.HFSX ? "Sistema=HFSX" : "Sistema=HFS Plus"),
              p.end());
    // The map holds files and folders alike; taking away Docs and Docs/Deep leaves the files, 66
    // or, on HFSX, 67.
    EXPECT_NE(std::find(p.begin(), p.end(), "Ficheros=" + std::to_string(m.size() - 2)), p.end());
  }
}

// Links are empty files whose type, creator and special number point at an inode file or a folder
// kept in a private folder. The reader has to show the target in the link's place and leave both
// private folders out of the tree.
TEST(HfsPlusConstruido, EnlacesDurosYSimbolicos) {
  TConstructor c;
  const uint32_t privado = c.Carpeta(2, hfspfix::PrivadoFicheros());
  // The number in this name is what ties it to the links: those with Especial 77 take their 5000
  // bytes from here.
  c.Fichero(privado, u"iNode77", Datos(5000, 7));
  const uint32_t carpetas = c.Carpeta(2, hfspfix::PrivadoCarpetas());
  const uint32_t compartida = c.Carpeta(carpetas, u"dir_0");
  c.Fichero(compartida, u"inside", Datos(12, 1));
  TFicheroOp duro;
  duro.Tipo = 0x686C6E6B;  // "hlnk" "hfs+"
  duro.Creador = 0x6866732B;
  duro.Especial = 77;
  c.Fichero(2, u"link one", {}, duro);
  const uint32_t otra = c.Carpeta(2, u"Other");
  c.Fichero(otra, u"link two", {}, duro);
  // There is no iNode78, so this link must still be listed, with size 0, and fail when read
  // instead of giving empty content.
  duro.Especial = 78;
  c.Fichero(2, u"dangling", {}, duro);
  TFicheroOp dir;
  dir.Tipo = 0x66647270;  // "fdrp" "MACS"
  dir.Creador = 0x4D414353;
  // A folder link carries the catalog id of its target, not a number taken from a name as the file
  // links do.
  dir.Especial = compartida;
  c.Fichero(2, u"shared", {}, dir);
  c.Fichero(otra, u"shared too", {}, dir);
  c.Fichero(compartida, u"loop", {}, dir);  // the folder inside itself
  TFicheroOp sim;
  sim.Modo = 0120777;
  sim.Tipo = 0x736C6E6B;  // "slnk" "rhap"
  sim.Creador = 0x72686170;
  c.Fichero(2, u"escape", std::vector<uint8_t>{'.', '.', '/', '.', '.', '/', 'e', 't', 'c'}, sim);
  TFicheroOp comprimido;
  // Owner flag 0x20 marks a compressed file, whose data fork is empty here. Reading it has to
  // fail, since zero bytes would pass for the real content.
  comprimido.OwnerFlags = 0x20;
  c.Fichero(2, u"squeezed", {}, comprimido);
  auto d = Abre(c.Imagen());
  TSis_HFSPlus* s = Sis(*d);
  ASSERT_TRUE(s) << Error(*d);
  // The shared folder appears in full under both links, but "loop" has no children: following it
  // again would never end.
  const std::map<std::string, int64_t> esperado = {{"Other", -1},
                                                   {"Other/link two", 5000},
                                                   {"Other/shared too", -1},
                                                   {"Other/shared too/inside", 12},
                                                   {"Other/shared too/loop", -1},
                                                   {"dangling", 0},
                                                   {"escape", -2},
                                                   {"link one", 5000},
                                                   {"shared", -1},
                                                   {"shared/inside", 12},
                                                   {"shared/loop", -1},
                                                   {"squeezed", 0}};
  EXPECT_EQ(Arbol(s->Root()), esperado);
  EXPECT_EQ(Contenido(*BuscaRuta(s->Root(), "Other/link two")), Datos(5000, 7));
  EXPECT_TRUE(TieneLinea(*BuscaRuta(s->Root(), "link one"), "Enlace duro=iNode77"));
  EXPECT_TRUE(TieneLinea(*BuscaRuta(s->Root(), "escape"), "Enlace simbólico=../../etc"));
  EXPECT_THROW(Contenido(*BuscaRuta(s->Root(), "dangling")), ESistema);
  // A try block instead of EXPECT_THROW, because the message must also name the file.
  try {
    Contenido(*BuscaRuta(s->Root(), "squeezed"));
    ADD_FAILURE() << "a compressed file read as empty";
  } catch (const ESistema& e) {
    EXPECT_NE(std::string(e.what()).find("squeezed"), std::string::npos) << e.what();
  }
  // Extraction writes the link as nothing at all, never through it.
  apoyo::TCarpeta t;
  ExtraeArchivo(t.Ruta().string(), *BuscaRuta(s->Root(), "escape"));
  EXPECT_TRUE(std::filesystem::is_empty(t.Ruta()));
}

// One volume is read twice: first embedded in an HFS wrapper, then bare and patched by hand to
// carry a journal with pending transactions.
TEST(HfsPlusConstruido, EnvoltorioHFSYDiario) {
  TConstructor c;
  c.Fichero(2, u"inside.txt", Datos(3000, 5));
  std::vector<uint8_t> v = c.Imagen();
  {
    auto d = Abre(hfspfix::Envuelto(v));
    TSis_HFSPlus* s = Sis(*d);
    ASSERT_TRUE(s) << Error(*d);
    EXPECT_TRUE(s->Envuelto());
    EXPECT_EQ(Contenido(*BuscaRuta(s->Root(), "inside.txt")), Datos(3000, 5));
  }
  // A journal whose header says it holds transactions: read as it stands, and said.
  const size_t bs = 4096, total = v.size() / bs, info = total - 5, diario = total - 4;
  // Attributes are a big-endian 32-bit field at offset 4 of the header, so 0x20 in its third byte
  // is bit 13.
  v[1024 + 4 + 2] |= 0x20;  // attributes: journaled
  for (int i = 0; i < 4; ++i) v[1024 + 12 + i] = uint8_t(info >> (24 - 8 * i));
  v[info * bs + 3] = 1;  // the journal is in this volume
  // The journal's byte offset follows 4 bytes of flags and 32 of device signature, hence 36, and
  // is 64 bits wide, big-endian.
  for (int i = 0; i < 8; ++i)
    v[info * bs + 36 + i] = uint8_t(uint64_t(diario * bs) >> (56 - 8 * i));
  // After the magic and the byte-order mark come start, 0x1000, and end, 0x2000. Since they differ
  // the journal is not empty; equal values would mean nothing is pending.
  const uint8_t cab[] = {0x78, 0x4C, 0x4E, 0x4A, 0x78, 0x56, 0x34, 0x12,  // little-endian
                         0x00, 0x10, 0,    0,    0,    0,    0,    0,
                         0x00, 0x20, 0,    0,    0,    0,    0,    0};
  std::memcpy(&v[diario * bs], cab, sizeof cab);
  auto d = Abre(v);
  TSis_HFSPlus* s = Sis(*d);
  ASSERT_TRUE(s) << Error(*d);
  TLineas p;
  s->LeerProps(p);
  EXPECT_NE(std::find(p.begin(), p.end(),
                      "Diario=con transacciones sin aplicar; se lee el último punto de control"),
            p.end());
}

}  // namespace
