// Writing QubIDE volumes: insertion, directories, deletion, and what a reopening reads.
#include <gtest/gtest.h>

#include "core/edicion.h"
#include "core/opciones.h"
#include "editions/ediciones.h"
#include "filesystems/qubide/qubide.h"
#include "tests/support/ql_apoyo.h"
#include "tests/support/ql_fixture.h"

using namespace qlfix;

namespace {

// The volume of an image as the QL sees it, read straight from the bytes.
struct TVista {
  // A copy in QL byte order. Offsets count from the start of the image, so the view fits only
  // media whose volume begins there, as those of kMedios do.
  std::vector<uint8_t> V;
  explicit TVista(std::vector<uint8_t> Img, bool Inter) : V(std::move(Img)) {
    if (Inter) Intercambia(V);
  }
  unsigned Be16(size_t O) const { return unsigned(V.at(O) << 8 | V.at(O + 1)); }
  unsigned LibresCabecera() const { return Be16(20); }
  // Counts free blocks from the map alone, independently of the header's count: entries of 4 bytes
  // start at offset 256, the word at 24 tells how many there are, and a first byte of 0xFF marks a
  // free block. Block 3, for example, has its entry at 256 + 4 * 3 = 268.
  unsigned LibresMapa() const {
    unsigned n = 0;
    for (unsigned b = 0; b < Be16(24); ++b) n += V.at(256 + 4 * b) == 0xFF;
    return n;
  }
};

struct TMedio {
  const TEdicion& Ed;
  bool Inter;    // byte-exchanged medium
  bool Esquema;  // with the QL partition table (the general edition has none)
};
// Only the English edition is run in both byte orders; the other two are given exchanged media,
// since they do not recognise the plain order.
const TMedio kMedios[] = {
    {EdicionImgQLEn(), false, true},
    {EdicionImgQLEn(), true, true},
    {EdicionImgQL(), true, true},
    {EdicionImg(), true, false},
};

std::vector<uint8_t> Imagen(const TMedio& M, const TQubIDE& V) {
  if (M.Esquema) return DiscoQL({{0, V.V, 0}}, 1, M.Inter);
  auto v = V.V;
  if (M.Inter) Intercambia(v);
  return v;
}

// Gives the tests a volume already in use. With their headers, old takes 1 block (104 bytes) and
// WORK_x takes 2 (664 bytes).
TQubIDE Base() {
  TQubIDE v(300, 1, 3, 2);
  v.Fichero(0, "old", Datos(40, 1));
  const int w = v.Directorio(0, "WORK");
  v.Fichero(w, "WORK_x", Datos(600, 2));
  return v;
}

}  // namespace

TEST(QubIDEWrite, InsertReadBackAndReopenInEveryEdition) {
  for (auto& m : kMedios) {
    SCOPED_TRACE(m.Ed.Nombre + (m.Inter ? " exchanged" : ""));
    TEdicionTemporal g(m.Ed);
    auto D = Abre(Imagen(m, Base()));
    TSistema& s = *D->Particiones.at(0);
    auto& q = dynamic_cast<TSis_QubIDE&>(s);
    const int libres = q.NBLibres;
    {
      // Header kind QL: 1000 bytes take 3 blocks of 512 (1064 bytes).
      const TOpciones o{false, TTipoCab::QL};
      TMemoryStream f(Datos(1000, 7));
      TArchivo& a = En(s, "WORK").EscribeEn(f, "letter_txt", o);
      // The medium must already be up to date when EscribeEn returns: no closing step comes
      // between.
      EXPECT_EQ(TVista(Bytes(*D), m.Inter).LibresMapa(), unsigned(q.NBLibres));
      EXPECT_EQ(TVista(Bytes(*D), m.Inter).LibresCabecera(), unsigned(q.NBLibres));
      EXPECT_EQ(a.Nombre, "WORK_letter_txt");
      EXPECT_EQ(a.Long, 1064);
      EXPECT_EQ(q.NBLibres, libres - 3);
      EXPECT_EQ(Lee(a, o), Datos(1000, 7));
      TMemoryStream f2(Datos(5000, 8));
      // The prefix is recognised without regard to case, so work_big does not become
      // WORK_work_big.
      EXPECT_EQ(En(s, "WORK").EscribeEn(f2, "work_big", o).Nombre, "work_big");
    }
    {
      // Header kind none: the host file's own header becomes the entry.
      const TOpciones o{false, TTipoCab::Ninguna};
      // The recorded length 364 equals 64 + 300, the size of the host file, which lets these bytes
      // pass as its header. The name and file number in it must be replaced by the insertion.
      auto h = Cabecera(364, 3, "ignored", 999, 0x11223344, 0x55667788);
      h[60] = 0xAB;  // backup date
      auto c = h;
      auto d = Datos(300, 9);
      c.insert(c.end(), d.begin(), d.end());
      TMemoryStream f(c);
      TArchivo& a = s.Root().EscribeEn(f, "exe", o);
      const auto& e = a.Datos<TSis_QubIDE::TCBArch>().Entrada;
      EXPECT_EQ(e.Largo(), 364u);
      EXPECT_EQ(e.Tipo(), 3);
      // A file's number is that of its first block, so the 999 of the host header must not
      // survive.
      EXPECT_EQ(e.NFich(), unsigned(a.Datos<TSis_QubIDE::TCBArch>().Bloques.at(0)));
      EXPECT_EQ(e.B[60], 0xAB);
      EXPECT_EQ(lec::Be32(&e.B[52]), 0x55667788u);
      EXPECT_EQ(lec::Be16(&e.B[56]), 0u);
      EXPECT_EQ(Lee(a, o), d);
    }
    if (m.Ed.CreaDirectorios) {
      const TOpciones o{false, TTipoCab::Ninguna};
      TArchivo& d = En(s, "WORK").CreaDir("SUB");
      EXPECT_EQ(d.Nombre, "WORK_SUB");
      TMemoryStream f(Datos(20, 3));
      d.EscribeEn(f, "deep", o);
    }
    {
      // Header kinds AmsDOS and +3DOS: stored from the first byte, entry from zeros.
      const TOpciones o{false, TTipoCab::AmsDOS};
      TMemoryStream f(Datos(200, 4));
      TArchivo& a = s.Root().EscribeEn(f, "raw", o);
      EXPECT_EQ(a.Long, 200);
      EXPECT_EQ(a.Datos<TSis_QubIDE::TCBArch>().Entrada.Tipo(), 0);
      const TOpciones o2{true, TTipoCab::AmsDOS};
      // Reading with the header puts the directory entry over the first 64 stored bytes, so only
      // the bytes from 64 on can be compared with the source.
      auto r = Lee(a, o2);
      auto d = Datos(200, 4);
      EXPECT_EQ(std::vector<uint8_t>(r.begin() + 64, r.end()),
                std::vector<uint8_t>(d.begin() + 64, d.end()));
    }
    TVista v(Bytes(*D), m.Inter);
    EXPECT_EQ(v.LibresCabecera(), v.LibresMapa());
    EXPECT_EQ(v.LibresCabecera(), unsigned(q.CuentaLibres()));

    // A fresh opening reads back the same tree and contents.
    const auto arbol = Arbol(s.Root());
    auto D2 = Abre(Bytes(*D));
    TSistema& s2 = *D2->Particiones.at(0);
    EXPECT_EQ(Arbol(s2.Root()), arbol);
    const TOpciones o{true, TTipoCab::Ninguna};
    EXPECT_EQ(Lee(En(s2, "WORK/WORK_letter_txt"), o), Lee(En(s, "WORK/WORK_letter_txt"), o));
    EXPECT_EQ(Lee(En(s2, "WORK/work_big"), o).size(), 5064u);
    EXPECT_EQ(Lee(En(s2, "exe"), o), Lee(En(s, "exe"), o));
  }
}

TEST(QubIDEWrite, NamesAreCutAndPrefixedOnce) {
  TEdicionTemporal g(EdicionImgQLEn());
  auto D = Abre(DiscoQL({{0, Base().V, 0}}, 1));
  TSistema& s = *D->Particiones[0];
  const TOpciones o{false, TTipoCab::QL};
  TMemoryStream f(Datos(10, 1));
  // Names hold 36 characters, prefix included: the 5 of WORK_ leave room for 31 of the 40.
  EXPECT_EQ(En(s, "WORK").EscribeEn(f, std::string(40, 'n'), o).Nombre,
            "WORK_" + std::string(31, 'n'));
  EXPECT_EQ(En(s, "WORK").EscribeEn(f, "Work_Q", o).Nombre, "Work_Q");
  EXPECT_EQ(s.Root().EscribeEn(f, "plain", o).Nombre, "plain");
}

TEST(QubIDEWrite, RefusalsWriteNothing) {
  TEdicionTemporal g(EdicionImgQLEn());
  {
    // Two runs of 2 free blocks: 4 free, no room for 3.
    TQubIDE v(20, 1, 1);
    v.Fichero(0, "a", Datos(1, 1));
    for (int b = 3; b < 20; ++b) v.Mapa(b, 0xF000, uint16_t(b));
    v.Libera(4), v.Libera(5), v.Libera(10), v.Libera(11);
    auto D = Abre(DiscoQL({{0, v.V, 0}}, 1));
    const auto antes = Bytes(*D);
    const TOpciones o{false, TTipoCab::QL};
    TMemoryStream f(Datos(1000, 1));
    EXPECT_THROW(D->Particiones[0]->Root().EscribeEn(f, "big", o), ESistema);
    EXPECT_EQ(Bytes(*D), antes);
    TMemoryStream f2(Datos(900, 1));  // 964 bytes: 2 blocks fit the first run
    EXPECT_EQ(D->Particiones[0]->Root().EscribeEn(f2, "ok", o).Datos<TSis_QubIDE::TCBArch>().Numero,
              4);
  }
  {
    // A new directory takes 16 blocks and has 127 free slots.
    TQubIDE v(400, 1, 4);
    auto D = Abre(DiscoQL({{0, v.V, 0}}, 1));
    TSistema& s = *D->Particiones[0];
    const TOpciones o{false, TTipoCab::Ninguna};
    TArchivo& d = s.Root().CreaDir("DIR");
    EXPECT_EQ(d.Datos<TSis_QubIDE::TCBArch>().Bloques.size(), 16u);
    TMemoryStream f(Datos(10, 1));
    for (int i = 1; i <= 127; ++i) d.EscribeEn(f, 'f' + std::to_string(i), o);
    const auto antes = Bytes(*D);
    try {
      d.EscribeEn(f, "one_more", o);
      ADD_FAILURE();
    } catch (const ESistema& e) {
      EXPECT_STREQ(e.what(), "Directory full");
    }
    EXPECT_EQ(Bytes(*D), antes);
    // The directory's recorded length follows its last slot.
    auto D2 = Abre(antes);
    EXPECT_EQ(En(*D2->Particiones[0], "DIR").Hijos.size(), 127u);
  }
}

TEST(QubIDEWrite, DeletingATreeFreesEverythingInEveryEdition) {
  for (auto& m : kMedios) {
    SCOPED_TRACE(m.Ed.Nombre);
    TEdicionTemporal g(m.Ed);
    TQubIDE v(300, 1, 3, 2);
    const int w = v.Directorio(0, "WORK", 2);
    // 2000 + 64 bytes overflow 4 blocks by 16 bytes, so this file takes 5.
    v.Fichero(w, "WORK_a", Datos(2000, 1));
    const int sub = v.Directorio(w, "WORK_SUB");
    v.Fichero(sub, "WORK_SUB_b", Datos(100, 2));
    v.Fichero(0, "keep", Datos(100, 3));
    const int libres = v.Libres();
    auto D = Abre(Imagen(m, v));
    TSistema& s = *D->Particiones.at(0);
    En(s, "WORK").Borra();
    EXPECT_EQ(Arbol(s.Root()), (std::vector<std::string>{"keep:164"}));
    TVista t(Bytes(*D), m.Inter);
    // WORK (2) + a (5) + SUB (1) + b (1) blocks come back.
    EXPECT_EQ(t.LibresCabecera(), unsigned(libres + 9));
    EXPECT_EQ(t.LibresCabecera(), t.LibresMapa());
    auto D2 = Abre(Bytes(*D));
    EXPECT_EQ(Arbol(D2->Particiones[0]->Root()), (std::vector<std::string>{"keep:164"}));
    // The three slots hold LChrs 0 (root slot 1, WORK slots 1 and 2).
    const size_t bw = v.Bloque(w);
    EXPECT_EQ(t.Be16(v.Bloque(3) + 64 + 14), 0u);  // root's first block is block 3
    EXPECT_EQ(t.Be16(bw + 64 + 14), 0u);
    EXPECT_EQ(t.Be16(bw + 128 + 14), 0u);
  }
}

TEST(QubIDEWrite, HeaderKindNoneTakesOnlyAHeaderOfTheFileItself) {
  TEdicionTemporal g(EdicionImgQLEn());
  // Static so that the captureless lambda can reach it; it must be cleared before each insertion
  // whose messages are counted.
  static std::vector<std::string> log;
  PonRegistro([](const std::string& L) { log.push_back(L); });
  // Builds a host file of 64 header bytes plus N data bytes, with the name length overwritten
  // afterwards so that it can disagree with the name.
  auto conCab = [](uint32_t Largo, uint16_t LChrs, size_t N) {
    auto h = Cabecera(Largo, 0, "name", 7);
    h[14] = uint8_t(LChrs >> 8), h[15] = uint8_t(LChrs);
    auto d = Datos(N, 5);
    h.insert(h.end(), d.begin(), d.end());
    return h;
  };
  struct TCaso {
    const char* Que;
    std::vector<uint8_t> Host;
    bool Propia;  // the first 64 bytes are taken as the header
  };
  // A header is taken when its length equals the whole host file and its name length is within 36.
  // With 200 data bytes the file is 264 long: 100 fails on length, 37 on the name, 264 with 4
  // passes.
  const TCaso casos[] = {
      {"5000-byte plain file", Datos(5000, 1), false},
      {"1-byte file", {0x42}, false},
      {"header of another length", conCab(100, 4, 200), false},
      {"name longer than 36", conCab(264, 37, 200), false},
      {"header of this file", conCab(264, 4, 200), true},
      {"header only", conCab(64, 4, 0), true},
  };
  const TOpciones ninguna{false, TTipoCab::Ninguna}, conCabecera{true, TTipoCab::Ninguna};
  for (auto& c : casos) {
    SCOPED_TRACE(c.Que);
    log.clear();
    auto D = Abre(DiscoQL({{0, Base().V, 0}}, 1));
    TSistema& s = *D->Particiones[0];
    TMemoryStream f(c.Host);
    TArchivo& a = s.Root().EscribeEn(f, "host_file", ninguna);
    const std::vector<uint8_t> datos =
        c.Propia ? std::vector<uint8_t>(c.Host.begin() + 64, c.Host.end()) : c.Host;
    // Either way one header is counted: 5000 plain bytes become 5064, and a 264-byte file with its
    // own header stays at 264.
    EXPECT_EQ(a.Long, int64_t(datos.size() + 64));
    EXPECT_EQ(Lee(a, ninguna), datos);
    EXPECT_EQ(log.size(), c.Propia ? 0u : 1u);
    if (!c.Propia && !log.empty()) {
      EXPECT_EQ(log[0],
                "File \"host_file\" does not begin with a QDOS header: a new one is put in "
                "front");
    }
    // Extracted with its header, deleted and put back without a header kind, the file
    // comes back byte for byte, header included.
    const auto extraido = Lee(a, conCabecera);
    a.Borra();
    TMemoryStream e(extraido);
    log.clear();
    TArchivo& b = s.Root().EscribeEn(e, "host_file", ninguna);
    // The extracted header records the full length of the extracted file, so it passes the test
    // and no message appears.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Lee(b, conCabecera), extraido);
    auto D2 = Abre(Bytes(*D));
    EXPECT_EQ(Lee(En(*D2->Particiones[0], "host_file"), conCabecera), extraido);
  }
  // Takes the sink out again so that later tests do not write into this log.
  PonRegistro(nullptr);
}
