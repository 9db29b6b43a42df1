// FAT volumes built byte by byte: type thresholds, short and long name rules, the
// sector-size switch, Shift-JIS names, and damaged volumes that must neither hang nor
// crash.
#include <gtest/gtest.h>

#include <cstring>

#include "core/disco_no.h"
#include "core/edicion.h"
#include "core/imagen_raw.h"
#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "editions/ediciones.h"
#include "filesystems/fat/sistema_vfat.h"
#include "tests/support/imagen_prueba.h"

namespace {

// A small volume: 1 reserved sector, one FAT, a fixed root (FAT12/16) or a root chain.
struct TVol {
  uint32_t Bps = 512;
  uint8_t Spc = 1;
  uint16_t RootEnt = 16;
  uint32_t FatSz = 1;
  uint32_t Clusters = 100;
  bool Fat32 = false;
  std::vector<uint8_t> B;

  uint32_t Meta() const { return 1 + FatSz + (RootEnt * 32 + Bps - 1) / Bps; }
  void Construye(size_t Extra = 0) {
    const uint32_t tot = Meta() + Clusters * Spc;
    B.assign(size_t(std::min<uint64_t>(tot, Meta() + 8 * Spc)) * Bps + Extra, 0);
    uint8_t* s = B.data();
    s[0] = 0xEB;
    lec::PonLe16(s + 11, uint16_t(Bps));
    s[13] = Spc;
    lec::PonLe16(s + 14, 1);
    s[16] = 1;
    lec::PonLe16(s + 17, RootEnt);
    s[21] = 0xF8;
    if (Fat32) {
      lec::PonLe32(s + 36, FatSz);
      lec::PonLe32(s + 44, 2);
    } else {
      lec::PonLe16(s + 22, uint16_t(FatSz));
    }
    if (tot < 65536 && !Fat32)
      lec::PonLe16(s + 19, uint16_t(tot));
    else
      lec::PonLe32(s + 32, tot);
    if (Bps >= 512) lec::PonLe16(s + 510, 0xAA55);
  }
  size_t Fat() const { return Bps; }
  size_t Raiz() const { return size_t(1 + FatSz) * Bps; }
  size_t Cluster(uint32_t C) const { return size_t(Meta() + (C - 2) * Spc) * Bps; }
  void Entrada12(uint32_t C, uint16_t V) {
    uint8_t* p = &B[Fat() + C / 2 * 3 + (C & 1)];
    uint16_t w = lec::Le16(p);
    lec::PonLe16(p, (C & 1) ? uint16_t((w & 0xF) | (V << 4)) : uint16_t((w & 0xF000) | V));
  }
  void Entrada32(uint32_t C, uint32_t V) { lec::PonLe32(&B[Fat() + C * 4], V); }
  // A short entry at slot I of the directory starting at byte D.
  void Corto(size_t D, size_t I, const char (&N)[12], uint8_t Attr, uint16_t Cl, uint32_t Tam,
             uint16_t Fecha = 0x5264, uint16_t Hora = 0x28C4) {
    uint8_t* e = &B[D + I * 32];
    std::memcpy(e, N, 11);
    e[11] = Attr;
    lec::PonLe16(e + 22, Hora);
    lec::PonLe16(e + 24, Fecha);
    lec::PonLe16(e + 26, Cl);
    lec::PonLe32(e + 28, Tam);
  }
  void Largo(size_t D, size_t I, uint8_t Ord, const std::u16string& T, uint8_t Suma) {
    uint8_t* e = &B[D + I * 32];
    e[0] = Ord;
    e[11] = 0x0F;
    e[13] = Suma;
    const int pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int j = 0; j < 13; ++j)
      lec::PonLe16(e + pos[j], j < int(T.size()) ? T[size_t(j)] : j == int(T.size()) ? 0 : 0xFFFF);
  }
};

std::unique_ptr<TDisco> Abre(std::vector<uint8_t> B, bool Rw = false) {
  return AbreFlujo(std::make_unique<TMemoryStream>(std::move(B), "v.img"), Rw);
}
TSis_VFAT* ComoFat(TDisco& D) { return dynamic_cast<TSis_VFAT*>(D.Particiones.at(0).get()); }
std::string Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return std::string(m.Data.begin(), m.Data.end());
}
std::vector<std::string> Nombres(TArchivo& D) {
  std::vector<std::string> r;
  for (auto& h : D.Hijos) r.push_back(h->Nombre);
  return r;
}

TEST(FatConstruido, TipoPorNumeroDeClusters) {
  const struct {
    uint32_t Clusters;
    TSis_VFAT::TFat Tipo;
  } casos[] = {{4084, TSis_VFAT::TFat::Fat12},
               {4085, TSis_VFAT::TFat::Fat16},
               {65524, TSis_VFAT::TFat::Fat16},
               {65525, TSis_VFAT::TFat::Fat32}};
  for (auto& c : casos) {
    TVol v;
    v.Clusters = c.Clusters;
    v.Fat32 = c.Tipo == TSis_VFAT::TFat::Fat32;
    v.RootEnt = v.Fat32 ? 0 : 16;
    v.FatSz = uint32_t((uint64_t(c.Clusters + 2) * 4 + 511) / 512);
    v.Construye();
    auto d = Abre(v.B);
    TSis_VFAT* f = ComoFat(*d);
    ASSERT_TRUE(f) << c.Clusters;
    EXPECT_EQ(f->Tipo(), c.Tipo) << c.Clusters;
    EXPECT_EQ(f->Geometria().CountofClusters, int32_t(c.Clusters));
  }
}

TEST(FatConstruido, NombresCortosLargosYFechas) {
  TVol v;
  v.RootEnt = 32;
  v.Construye();
  const size_t r = v.Raiz();
  v.Corto(r, 0, "READ ME TXT", 0x21, 0, 0);
  v.Corto(r, 1, "FOO        ", 0x00, 0, 0);
  v.Corto(r, 2,
          "\x05"
          "BC     TXT",
          0x06, 0, 0, 0, 0);                 // first byte 5 stands for 0xE5
  v.Corto(r, 3, "LABEL      ", 0x08, 0, 0);  // volume label: not listed
  // A valid long name of two slots.
  fat::TN10 n;
  std::memcpy(n.data(), "LONGNA~1TXT", 11);
  const uint8_t s = fat::SumaCorto(n);
  v.Largo(r, 4, 0x42, u"xt", s);
  v.Largo(r, 5, 0x01, u"A long name.t", s);
  v.Corto(r, 6, "LONGNA~1TXT", 0x20, 0, 0);
  // A long name with a slot missing (ordinal 3 then 1): the short name is shown.
  std::memcpy(n.data(), "BROKEN~1TXT", 11);
  v.Largo(r, 7, 0x43, u"aaa", fat::SumaCorto(n));
  v.Largo(r, 8, 0x01, u"bbbbbbbbbbbbb", fat::SumaCorto(n));
  v.Corto(r, 9, "BROKEN~1TXT", 0x20, 0, 0);
  // A checksum that does not match the short entry.
  v.Largo(r, 10, 0x41, u"wrong sum", uint8_t(s + 1));
  v.Corto(r, 11, "WRONGSUMTXT", 0x20, 0, 0);
  // A deleted entry and a dot entry are skipped; slot 0 ends the directory.
  v.Corto(r, 12,
          "\xE5"
          "ELETED TXT",
          0x20, 0, 0);
  v.Corto(r, 14, "AFTEREND   ", 0x20, 0, 0);
  auto d = Abre(v.B);
  TArchivo& raiz = d->Particiones[0]->Root();
  EXPECT_EQ(Nombres(raiz),
            (std::vector<std::string>{"README.TXT", "FOO",
                                      "\xC3\x95"  // 0xE5 in code page 850
                                      "BC.TXT",
                                      "A long name.txt", "BROKEN~1.TXT", "WRONGSUM.TXT"}));
  EXPECT_EQ(raiz.Hijos[0]->Atributos, atArc | atRO);
  EXPECT_EQ(raiz.Hijos[2]->Atributos, atOcu | atSys);
  // 0x5264 = 2021-03-04, 0x28C4 = 05:06:08; an all-zero date gives no date at all.
  EXPECT_EQ(MomentoATexto(raiz.Hijos[0]->Momento), "2021-03-04 05:06:08");
  EXPECT_EQ(raiz.Hijos[2]->Momento, 0);
  auto& c = raiz.Hijos[3]->Datos<TSis_VFAT::TCallBack>();
  EXPECT_EQ(c.EntraI, 4);
  EXPECT_EQ(c.EntraF, 6);
}

TEST(FatConstruido, ShiftJISCuandoLaImagenLoDice) {
  TVol v;
  v.Construye();
  v.Corto(v.Raiz(), 0, "\x83\x65\x83\x58\x83\x67  TXT", 0x20, 0, 0);  // テスト.TXT
  auto img = std::make_unique<TIm_Prueba>(std::make_unique<TMemoryStream>(v.B, "v.img"));
  img->PonShiftJIS();
  auto d = AbreEsquema(std::move(img));
  EXPECT_EQ(d->Particiones[0]->Root().Hijos.at(0)->Nombre, "テスト.TXT");
  auto d2 = Abre(v.B);
  EXPECT_NE(d2->Particiones[0]->Root().Hijos.at(0)->Nombre, "テスト.TXT");
}

// A scheme of one partition at a given start, in the image's sectors.
class TPart_Prueba : public TDisco {
 public:
  TPart_Prueba(std::unique_ptr<TImagen> H, int64_t LBA0, int64_t N = -1) : TDisco(std::move(H)) {
    AnadeParticion(TSis_VFAT::Clase, Entero().Tramo(LBA0, N));
  }
  void LeerProps(TLineas& S) override { TDisco::LeerProps(S); }
};

TEST(FatConstruido, CuentaSusSectoresSinCambiarLosDeLaImagen) {
  TVol v;
  v.Construye();
  v.Corto(v.Raiz(), 0, "HELLO   TXT", 0x20, 2, 5);
  v.Entrada12(2, 0xFFF);
  std::memcpy(&v.B[v.Cluster(2)], "hello", 5);
  // The volume starts at byte 2048 of an image of 2048-byte sectors.
  std::vector<uint8_t> b(2048, 0);
  b.insert(b.end(), v.B.begin(), v.B.end());
  b.resize((b.size() + 2047) / 2048 * 2048);
  auto img = std::make_unique<TIm_Prueba>(std::make_unique<TMemoryStream>(b, "v.img"));
  img->PonLSector(11);
  img->PonNSects(int64_t(b.size() / 2048));
  TPart_Prueba p(std::move(img), 1);
  ASSERT_TRUE(ComoFat(p));
  // The image keeps its 2048-byte sectors; the volume counts its own from byte 2048.
  EXPECT_EQ(p.Hard->LSector(), 11);
  EXPECT_EQ(p.Particiones[0]->Volumen().LSector(), 9);
  EXPECT_EQ(p.Particiones[0]->Volumen().Inicio(), 2048u);
  EXPECT_EQ(Contenido(*p.Particiones[0]->Root().Hijos.at(0)), "hello");
}

TEST(FatConstruido, BytsPerSecSoloMiraElByteAlto) {
  TVol v;
  v.Construye();
  lec::PonLe16(&v.B[11], 0x0201);
  auto d = Abre(v.B);
  TSis_VFAT* f = ComoFat(*d);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Geometria().BSec, 9);
  EXPECT_EQ(f->Geometria().LSec, 513);
}

TEST(FatConstruido, ClustersDeMedioMega) {
  TVol v;
  v.Bps = 4096;
  v.Spc = 128;
  v.Clusters = 10;
  v.Construye();
  const uint32_t bpc = 4096 * 128;
  v.Corto(v.Raiz(), 0, "BIG     BIN", 0x20, 2, bpc + 1000);
  v.Entrada12(2, 3);
  v.Entrada12(3, 0xFFF);
  v.B.resize(v.Cluster(4), 0);
  for (size_t i = v.Cluster(2); i < v.Cluster(4); ++i) v.B[i] = uint8_t(i * 7);
  auto d = Abre(v.B);
  ASSERT_TRUE(ComoFat(*d));
  const std::string c = Contenido(*d->Particiones[0]->Root().Hijos.at(0));
  ASSERT_EQ(c.size(), bpc + 1000);
  EXPECT_EQ(std::memcmp(c.data(), &v.B[v.Cluster(2)], c.size()), 0);
}

TEST(FatConstruido, CadenasDanadasNoCuelganNiRompen) {
  TVol v;
  v.Construye(64 * 512);
  const size_t r = v.Raiz();
  // A chain longer than the size; a loop; a chain out of the volume.
  v.Corto(r, 0, "LONGER  BIN", 0x20, 2, 700);
  v.Entrada12(2, 3);
  v.Entrada12(3, 4);
  v.Entrada12(4, 0xFFF);
  v.Corto(r, 1, "LOOP    BIN", 0x20, 5, 100000);
  v.Entrada12(5, 6);
  v.Entrada12(6, 5);
  v.Corto(r, 2, "OUTSIDE BIN", 0x20, 4000, 1000);
  // A directory whose chain loops, holding an entry that names the directory itself.
  v.Corto(r, 3, "SELF       ", 0x10, 7, 0);
  v.Entrada12(7, 8);
  v.Entrada12(8, 7);
  v.Corto(v.Cluster(7), 0, "SELF       ", 0x10, 7, 0);
  v.Corto(v.Cluster(7), 1, "INNER   TXT", 0x20, 0, 0);
  for (size_t i = 0; i < 700; ++i) v.B[v.Cluster(2) + i] = uint8_t(i);
  auto d = Abre(v.B);
  ASSERT_TRUE(ComoFat(*d));
  TArchivo& raiz = d->Particiones[0]->Root();
  EXPECT_EQ(Contenido(*raiz.Hijos[0]).size(), 700u);
  // A chain that loops or leaves the volume before the size fails the file, by name.
  for (int i : {1, 2}) {
    try {
      Contenido(*raiz.Hijos[size_t(i)]);
      ADD_FAILURE() << raiz.Hijos[size_t(i)]->Nombre << " read short";
    } catch (const ESistema& e) {
      EXPECT_EQ(std::string(e.what()),
                "\"" + raiz.Hijos[size_t(i)]->Nombre +
                    "\": la cadena de clusters acaba antes del final del fichero");
    }
  }
  TArchivo& self = *raiz.Hijos[3];
  ASSERT_EQ(Nombres(self), (std::vector<std::string>{"SELF", "INNER.TXT"}));
  EXPECT_TRUE(self.Hijos[0]->Hijos.empty()) << "a directory containing itself read again";
}

TEST(FatConstruido, ArranqueInvalido) {
  TVol v;
  v.Construye();
  v.B[13] = 0;  // SecPerClus 0
  auto d = Abre(v.B);
  EXPECT_TRUE(dynamic_cast<TSis_No*>(d->Particiones[0].get()));
  // A scheme that creates the file system without asking the probe gets a message.
  TPart_Prueba p(std::make_unique<TIm_Prueba>(std::make_unique<TMemoryStream>(v.B, "v.img")), 0);
  auto* no = dynamic_cast<TSis_No*>(p.Particiones[0].get());
  ASSERT_TRUE(no);
  EXPECT_EQ(no->Error(), "Sector de arranque FAT no válido");
  // A FAT size that claims far more than the medium holds.
  TVol w;
  w.Construye();
  w.Fat32 = true;
  lec::PonLe16(&w.B[22], 0);
  lec::PonLe32(&w.B[36], 0x7FFFFFFF);
  lec::PonLe32(&w.B[32], 0xFFFFFFFF);
  lec::PonLe16(&w.B[19], 0);
  TPart_Prueba q(std::make_unique<TIm_Prueba>(std::make_unique<TMemoryStream>(w.B, "v.img")), 0);
  EXPECT_TRUE(dynamic_cast<TSis_No*>(q.Particiones[0].get()));
}

TEST(FatConstruido, Fat12EntradaImparLiberada) {
  fat::TGeometria g;
  g.Tipo = fat::TFat::Fat12;
  g.BSec = 9;
  g.CountofClusters = 2000;
  std::vector<uint8_t> b(3 * 512, 0);
  fat::TTablaFAT t(b, g);
  t.PonEntradaFAT(340, 0xABC);
  t.PonEntradaFAT(341, 0x123);
  t.PonEntradaFAT(342, 0xDEF);
  auto s = t.TomaSucios();
  EXPECT_EQ(s, (std::vector<uint32_t>{0, 1})) << "entry 341 straddles sectors 0 and 1";
  t.PonEntradaFAT(341, 0);
  EXPECT_EQ(t.Entrada(341), 0u);
  EXPECT_EQ(t.Entrada(340), 0xABCu);
  EXPECT_EQ(t.Entrada(342), 0xDEFu);
  EXPECT_EQ(t.LeeEntradaFAT(340), 0xABC);
  t.PonEntradaFAT(340, -1);
  EXPECT_EQ(t.LeeEntradaFAT(340), -1);
}

TEST(FatConstruido, AliasGenerados) {
  const struct {
    const char* Nom;
    const char* Alias;  // with ~1 when the conversion lost something
    bool Solo;          // the short entry alone
  } casos[] = {{"README.TXT", "README  TXT", true},
               {"readme.txt", "README  TXT", false},
               {"Long File Name.bin", "LONGFI~1BIN", false},
               {"x.y.z", "XY~1    Z  ", false},
               {"ñu.txt", "_U~1    TXT", false},
               {".hidden", "HIDDEN~1   ", false}};
  for (auto& c : casos) {
    fat::TN10 n;
    const bool solo = fat::EsCorto83(c.Nom, n);
    EXPECT_EQ(solo, c.Solo) << c.Nom;
    if (!solo) {
      std::string base, ext;
      bool perdida;
      fat::BaseAlias(c.Nom, base, ext, perdida);
      n = fat::Alias(base, ext, perdida ? 1 : 0);
    }
    EXPECT_EQ(std::string(n.begin(), n.end()), c.Alias) << c.Nom;
  }
  EXPECT_FALSE(fat::NombreLargoValido("a:b"));
  EXPECT_FALSE(fat::NombreLargoValido("ends with dot."));
  EXPECT_FALSE(fat::NombreLargoValido(std::string(256, 'x')));
  EXPECT_TRUE(fat::NombreLargoValido(std::string(255, 'x')));
}

// Writing on a crafted volume: names refused before anything is written.
TEST(FatConstruido, NombresRechazadosSinEscribir) {
  TVol v;
  v.Construye(32 * 512);
  v.Corto(v.Raiz(), 0, "EXISTS  TXT", 0x20, 0, 0);
  auto d = Abre(v.B, true);
  TArchivo& raiz = d->Particiones[0]->Root();
  auto& st = static_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo());
  const auto antes = st.Data;
  TMemoryStream datos(std::vector<uint8_t>(10, 1));
  for (const char* n : {"exists.txt", "bad?name", "", "trailing "})
    EXPECT_THROW(raiz.EscribeEn(datos, n), ESistema) << n;
  EXPECT_TRUE(st.Data == antes);
  // A rename that fails leaves the entry and its name as they were.
  TArchivo& e = *raiz.Hijos.at(0);
  e.SetNombreWin("no/slash");
  EXPECT_THROW(e.Actualiza(), ESistema);
  EXPECT_EQ(e.Nombre, "EXISTS.TXT");
  EXPECT_TRUE(st.Data == antes);
}

}  // namespace

namespace {
TEST(FatConstruido, RegistroDeLaEdicionGeneral) {
  const auto& l = EdicionImg().ListaSistemas;
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0].Nombre, "VFAT");
  EXPECT_EQ(l[0].Clase, &TSis_VFAT::Clase);
  for (const TEdicion* e : {&EdicionImgQL(), &EdicionImgQLEn()})
    for (auto& r : e->ListaSistemas) EXPECT_NE(r.Clase, &TSis_VFAT::Clase) << e->Nombre;
}

TEST(FatConstruido, NombreLargoEnShiftJIS) {
  // A long name whose characters are Shift-JIS bytes read as Windows-1252 (as written
  // by tools without Japanese support) decodes as Shift-JIS on a Japanese volume; a
  // proper Unicode long name stays as it is.
  TVol v;
  v.Construye();
  fat::TN10 n;
  std::memcpy(n.data(), "A~1     TXT", 11);
  v.Largo(v.Raiz(), 0, 0x41, u"\u0192e.txt", fat::SumaCorto(n));
  v.Corto(v.Raiz(), 1, "A~1     TXT", 0x20, 0, 0);
  std::memcpy(n.data(), "B~1     TXT", 11);
  v.Largo(v.Raiz(), 2, 0x41, u"日本.txt", fat::SumaCorto(n));
  v.Corto(v.Raiz(), 3, "B~1     TXT", 0x20, 0, 0);
  auto img = std::make_unique<TIm_Prueba>(std::make_unique<TMemoryStream>(v.B, "v.img"));
  img->PonShiftJIS();
  auto d = AbreEsquema(std::move(img));
  EXPECT_EQ(Nombres(d->Particiones[0]->Root()), (std::vector<std::string>{"テ.txt", "日本.txt"}));
}
}  // namespace

namespace {
TEST(FatConstruido, EscrituraNoPasaDelFinalDelMedio) {
  // The boot sector claims 1000 clusters; the image holds the first 8.
  TVol v;
  v.Clusters = 1000;
  v.Construye();
  v.Entrada12(0, 0xFF8);
  v.Entrada12(1, 0xFFF);
  auto d = Abre(v.B, true);
  auto& st = static_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo());
  TArchivo& raiz = d->Particiones[0]->Root();
  TMemoryStream seis(std::vector<uint8_t>(6 * 512, 7)), diez(std::vector<uint8_t>(10 * 512, 8));
  raiz.EscribeEn(seis, "six clusters");
  EXPECT_EQ(st.Data.size(), v.B.size());
  const auto antes = st.Data;
  try {
    raiz.EscribeEn(diez, "ten clusters");
    ADD_FAILURE() << "allocated clusters past the end of the medium";
  } catch (const ESistema& e) {
    EXPECT_STREQ(e.what(), "No hay espacio");
  }
  EXPECT_TRUE(st.Data == antes);
  // A file whose chain is whole but whose clusters lie past the end of the image.
  v.Corto(v.Raiz(), 0, "FAR     BIN", 0x20, 100, 600);
  v.Entrada12(100, 101);
  v.Entrada12(101, 0xFFF);
  auto lejos = Abre(v.B);
  try {
    Contenido(*lejos->Particiones[0]->Root().Hijos.at(0));
    ADD_FAILURE() << "data past the end read";
  } catch (const ESistema& e) {
    EXPECT_STREQ(e.what(), "\"FAR.BIN\": los datos están más allá del final del medio");
  }
  // 500 bytes hold the boot sector's fields but not one whole sector: nothing fits.
  std::vector<uint8_t> corto(v.B.begin(), v.B.begin() + 500);
  auto c = Abre(corto, true);
  auto& sc = static_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*c->Hard).Flujo());
  TMemoryStream uno(std::vector<uint8_t>(100, 1));
  EXPECT_THROW(c->Particiones[0]->Root().EscribeEn(uno, "one"), EModelo);
  EXPECT_EQ(sc.Data.size(), 500u) << "the image grew";
}
}  // namespace

namespace {
std::vector<std::string> g_avisos;
void Aviso(const std::string& L) { g_avisos.push_back(L); }

// A FAT16 subdirectory of 70,000 entries: more than FAT's 65,536 slots.
TEST(FatConstruido, DirectorioMayorQueElLimiteSeListaEnteroYSoloLectura) {
  TVol v;
  v.RootEnt = 16;
  v.Clusters = 5000;
  v.FatSz = 20;
  const uint32_t n = 70000, clusters = n * 32 / 512;
  v.Construye(size_t(v.Clusters) * 512);
  v.Corto(v.Raiz(), 0, "BIG        ", 0x10, 2, 0);
  for (uint32_t c = 2; c < 2 + clusters; ++c)
    lec::PonLe16(&v.B[v.Fat() + c * 2], uint16_t(c + 1 < 2 + clusters ? c + 1 : 0xFFFF));
  for (uint32_t i = 0; i < n; ++i) {
    char nom[12];
    std::snprintf(nom, sizeof nom, "F%07uTXT", i);
    v.Corto(v.Cluster(2), i, reinterpret_cast<const char(&)[12]>(nom), 0x20, 0, 0);
  }
  g_avisos.clear();
  PonRegistro(&Aviso);
  auto d = Abre(v.B, true);
  PonRegistro(nullptr);
  TArchivo& raiz = d->Particiones[0]->Root();
  ASSERT_EQ(raiz.Hijos.size(), 1u);
  TArchivo& big = *raiz.Hijos[0];
  ASSERT_EQ(big.Hijos.size(), size_t(n));
  EXPECT_EQ(big.Hijos.back()->Nombre, "F0069999.TXT");
  ASSERT_EQ(g_avisos.size(), 1u);
  EXPECT_NE(g_avisos[0].find("\"BIG\" tiene 70000 entradas"), std::string::npos) << g_avisos[0];
  // Read-only: neither an insert nor a delete writes anything.
  auto& st = static_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo());
  TMemoryStream uno(std::vector<uint8_t>(10, 1));
  EXPECT_THROW(raiz.EscribeEn(uno, "one"), ESistema);
  EXPECT_THROW(big.Hijos[100]->Borra(), ESistema);
  EXPECT_TRUE(st.Data == v.B);
}
}  // namespace

namespace {
// Byte 12 of a short entry without a long name: 0x08 lowers the base, 0x10 the
// extension; a long name is shown as stored whatever the flags say.
TEST(FatConstruido, NombresCortosEnMinusculas) {
  const struct {
    const char* Corto;
    uint8_t Caso;
    const char* Muestra;
  } casos[] = {{"HELLO   TXT", 0x18, "hello.txt"},
               {"HELLO   TXT", 0x08, "hello.TXT"},
               {"HELLO   TXT", 0x10, "HELLO.txt"},
               {"NOEXT      ", 0x18, "noext"},
               {"A_1$    C  ", 0x18, "a_1$.c"}};
  TVol v;
  v.Construye();
  size_t i = 0;
  for (auto& c : casos) {
    v.Corto(v.Raiz(), i, reinterpret_cast<const char(&)[12]>(*c.Corto), 0x20, 0, 0);
    v.B[v.Raiz() + i * 32 + 12] = c.Caso;
    ++i;
  }
  auto d = Abre(v.B);
  TArchivo& raiz = d->Particiones[0]->Root();
  ASSERT_EQ(raiz.Hijos.size(), std::size(casos));
  for (size_t k = 0; k < std::size(casos); ++k)
    EXPECT_EQ(raiz.Hijos[k]->Nombre, casos[k].Muestra) << k;
}
}  // namespace

namespace {
// A volume of 200 clusters in a partition that holds the first 50: read-only with a
// warning, files inside the partition readable, nothing written.
TEST(FatConstruido, VolumenMayorQueSuParticion) {
  TVol v;
  v.Clusters = 200;
  v.Construye(200 * 512);
  v.Corto(v.Raiz(), 0, "IN      BIN", 0x20, 10, 5);
  v.Entrada12(10, 0xFFF);
  std::memcpy(&v.B[v.Cluster(10)], "ahoy!", 5);
  v.Corto(v.Raiz(), 1, "OUT     BIN", 0x20, 150, 5);
  v.Entrada12(150, 0xFFF);
  g_avisos.clear();
  PonRegistro(&Aviso);
  auto img = std::make_unique<TIm_Prueba>(std::make_unique<TMemoryStream>(v.B, "v.img"));
  img->PonRW(true);  // the file system, not the image, refuses the writes
  TPart_Prueba p(std::move(img), 0, v.Meta() + 50);
  PonRegistro(nullptr);
  ASSERT_TRUE(ComoFat(p));
  ASSERT_EQ(g_avisos.size(), 1u);
  EXPECT_EQ(g_avisos[0], "El volumen FAT ocupa " + std::to_string(v.Meta() + 200) +
                             " sectores y su partición " + std::to_string(v.Meta() + 50) +
                             ": se abre solo para lectura");
  TArchivo& raiz = p.Particiones[0]->Root();
  EXPECT_EQ(Contenido(*raiz.Hijos.at(0)), "ahoy!");
  EXPECT_THROW(Contenido(*raiz.Hijos.at(1)), ESistema);
  TMemoryStream uno(std::vector<uint8_t>(10, 1));
  EXPECT_THROW(raiz.EscribeEn(uno, "one"), ESistema);
  EXPECT_THROW(raiz.Hijos.at(0)->Borra(), ESistema);
  EXPECT_TRUE(static_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*p.Hard).Flujo()).Data == v.B);
}
}  // namespace
