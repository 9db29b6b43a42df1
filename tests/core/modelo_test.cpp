// The object model: property lines, the entry operations, ownership and the order in
// which a disc is torn down, also when a constructor fails half way.
#include <gtest/gtest.h>

#include "core/disco_no.h"
#include "core/imagen_raw.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"

namespace {

// Every test here shares this list, and discs from earlier tests leave their entries in it. A test
// that checks it therefore clears it just before the part it measures.
std::vector<std::string> g_muertes;  // who was destroyed, in order

class TFlujoVigilado : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  ~TFlujoVigilado() override { g_muertes.push_back("stream"); }
};

class TImagenVigilada : public TIm_Raw {
 public:
  using TIm_Raw::TIm_Raw;
  ~TImagenVigilada() override { g_muertes.push_back("image"); }
};

// Each node owns one of these, so its end marks the moment the node's record is released. The
// destructor body runs before the members go, so Nombre can still be read there.
struct TCBVigilado : TCallBack {
  explicit TCBVigilado(std::string N) : Nombre(std::move(N)) {}
  ~TCBVigilado() override { g_muertes.push_back("cb " + Nombre); }
  std::string Nombre;
};

// A file system with a small fixed tree whose every node reports its end; it can be
// told to fail its deletions.
class TSisPrueba : public TSistema {
 public:
  TSisPrueba(TDisco& D, TVolumen V, std::string Nombre)
      : TSistema(D, std::move(V)), Nombre_(std::move(Nombre)) {
    // The root comes first because the other nodes are created under a parent. Creation order
    // fixes the positions the tests index by: Hijos[0] is D, which holds x, Hijos[1] is a and
    // Hijos[2] is b.
    Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::make_unique<TCBVigilado>(Nombre_ + "/"));
    auto& d = TArchivo::Create<TAr_Dir>(*this, *Raiz, std::make_unique<TCBVigilado>("D"));
    d.Nombre = "D";
    TArchivo::Create<TAr_Fichero>(*this, d, std::make_unique<TCBVigilado>("D/x")).Nombre = "x";
    for (const char* n : {"a", "b"})
      TArchivo::Create<TAr_Fichero>(*this, *Raiz, std::make_unique<TCBVigilado>(n)).Nombre = n;
  }
  // The body runs before the base class releases the tree, so the "fs" entry precedes the "cb"
  // entries of its nodes.
  ~TSisPrueba() override { g_muertes.push_back("fs " + Nombre_); }
  void LeerProps(TLineas& S) override { S.push_back("Sistema=" + Nombre_); }
  void LeeArchivo(TStream&, TArchivo&, const TOpciones&) override {}
  void LeerPropsArchivo(TLineas& S, TArchivo&) override { S.push_back("Propia=1"); }
  std::string NombreAWin(const TArchivo& A) override { return A.Nombre; }
  std::string NombreDeWin(const std::string& N) override { return N; }
  // The refusal is thrown before anything is recorded, so borrados lists only the deletions that
  // were accepted.
  void BorraArchivo(TArchivo& A) override {
    if (FallaBorrar) throw ESistema("no");
    borrados.push_back(A.Nombre);
  }
  bool FallaBorrar = false;
  std::vector<std::string> borrados;

 private:
  std::string Nombre_;
};

// A scheme of N partitions of the test file system; it can fail after building them.
class TDiscoPrueba : public TDisco {
 public:
  // The throw comes once the base TDisco is complete. The language then runs the base destructor
  // but not the one of this class, so the image and the partitions already added must be released
  // by TDisco.
  TDiscoPrueba(std::unique_ptr<TImagen> H, int N, bool Falla) : TDisco(std::move(H)) {
    for (int i = 1; i <= N; ++i)
      Particiones.push_back(std::make_unique<TSisPrueba>(*this, Entero(), 'P' + std::to_string(i)));
    if (Falla) throw EDisco("tabla rota");
  }
  // The base writes its sections first and ends with the "=Sistema" heading, so the line added
  // here falls under that heading.
  void LeerProps(TLineas& S) override {
    TDisco::LeerProps(S);
    S.push_back("Esquema=Prueba");
  }
};

// The default size is that of a 720 KB floppy: 80 tracks * 2 sides * 9 sectors * 512 bytes =
// 737280. The property tests expect that geometry back.
std::unique_ptr<TImagen> Imagen(size_t Bytes = 737280) {
  return std::make_unique<TImagenVigilada>(
      std::make_unique<TFlujoVigilado>(std::vector<uint8_t>(Bytes), "d.img"));
}

TEST(Modelo, PropiedadesDeUnDiscoDeTresParticiones) {
  TDiscoPrueba d(Imagen(), 3, false);
  TLineas l;
  d.LeerProps(l);
  const TLineas esperado = {
      "=Particiones", "Particion 1=",     "Sistema=P1",        "Particion 2=",    "Sistema=P2",
      "Particion 3=", "Sistema=P3",       "=Imagen",           "Tipo=Imagen RAW", "Pistas=80",
      "Caras=2",      "Sectores/Pista=9", "Tamaño sector=512", "=Sistema",        "Esquema=Prueba"};
  EXPECT_EQ(l, esperado);
}

// The letters come out in the fixed order A, R, H, S, whatever the order in which the flags are
// combined: atOcu | atRO gives "RH". No flags leave the value empty, but the line is still there.
TEST(Modelo, PropiedadesDeUnaEntradaYSusAtributos) {
  TDiscoPrueba d(Imagen(), 1, false);
  TArchivo& a = *d.Particiones[0]->Root().Hijos[1];
  struct {
    TAtributos At;
    const char* Texto;
  } casos[] = {{0, "Atributos="},
               {atArc | atRO | atOcu | atSys, "Atributos=ARHS"},
               {atOcu | atRO, "Atributos=RH"},
               {atSys | atArc, "Atributos=AS"}};
  for (auto& c : casos) {
    a.Atributos = c.At;
    TLineas l;
    a.LeerProps(l);
    EXPECT_EQ(l, (TLineas{"Tipo=Fichero", "Nombre=a", c.Texto, "Propia=1"}));
  }
  // The edition changes the labels and the type name, while "Propia=1", which the file system
  // writes itself, stays the same.
  TEdicionTemporal g(EdicionImgQLEn());
  TLineas l;
  d.Particiones[0]->Root().Hijos[0]->LeerProps(l);
  EXPECT_EQ(l, (TLineas{"Type=Directory", "Name=D", "Attributes=", "Propia=1"}));
}

TEST(Modelo, BorraQuitaElSubarbolYConservaElOrden) {
  TDiscoPrueba d(Imagen(), 1, false);
  auto& fs = static_cast<TSisPrueba&>(*d.Particiones[0]);
  TArchivo& raiz = fs.Root();
  g_muertes.clear();
  raiz.Hijos[0]->Borra();  // the directory D with its file
  // The file system is asked once, for the directory itself. The file x inside it goes with the
  // node and gets no BorraArchivo call of its own.
  EXPECT_EQ(fs.borrados, (std::vector<std::string>{"D"}));
  ASSERT_EQ(raiz.Hijos.size(), 2u);
  EXPECT_EQ(raiz.Hijos[0]->Nombre, "a");
  EXPECT_EQ(raiz.Hijos[1]->Nombre, "b");
  // Children go before their parent's record.
  EXPECT_EQ(g_muertes, (std::vector<std::string>{"cb D/x", "cb D"}));
  // A deletion the file system refuses leaves the node where it was.
  fs.FallaBorrar = true;
  // The file system's exception reaches the caller, and the node must not have been unlinked
  // before it was thrown.
  EXPECT_THROW(raiz.Hijos[0]->Borra(), ESistema);
  EXPECT_EQ(raiz.Hijos.size(), 2u);
}

TEST(Modelo, OperacionesNoOfrecidasDicenNoImplementado) {
  TDiscoPrueba d(Imagen(), 1, false);
  TArchivo& raiz = d.Particiones[0]->Root();
  TMemoryStream st;
  for (const TEdicion* e : {&EdicionImg(), &EdicionImgQL(), &EdicionImgQLEn()}) {
    TEdicionTemporal g(*e);
    const std::string msg = e->Ingles ? "Not implemented" : "No implementado";
    // Fails both when F returns normally and when the text differs from the one of the current
    // edition. An exception of another type is not caught here and fails the test.
    auto espera = [&](auto&& F) {
      try {
        F();
        ADD_FAILURE() << "no exception";
      } catch (const ESistema& x) {
        EXPECT_EQ(x.what(), msg);
      }
    };
    espera([&] { raiz.EscribeEn(st, "n"); });
    espera([&] { raiz.Hijos[1]->Actualiza(); });
    espera([&] { raiz.Hijos[1]->Mueve(*raiz.Hijos[0]); });
    espera([&] { raiz.CreaDir("n"); });
  }
  // After three rounds of refused operations the tree is intact: no child was added or taken away,
  // and the refused move did not change the parent.
  EXPECT_EQ(raiz.Hijos.size(), 3u);
  EXPECT_EQ(raiz.Hijos[1]->Padre, &raiz);
}

TEST(Modelo, ElDiscoSeDeshaceDeArribaAbajo) {
  g_muertes.clear();
  { TDiscoPrueba d(Imagen(), 2, false); }
  // Partitions go in index order, and both before the image they read from. The image reports
  // before its stream because its destructor body runs before the base class lets the stream go.
  const std::vector<std::string> esperado = {
      "fs P1", "cb D/x", "cb D", "cb a", "cb b", "cb P1/",  // each file system, then its tree
      "fs P2", "cb D/x", "cb D", "cb a", "cb b", "cb P2/", "image", "stream"};
  EXPECT_EQ(g_muertes, esperado);
}

TEST(Modelo, UnConstructorQueFallaLiberaLoQueYaTenia) {
  g_muertes.clear();
  EXPECT_THROW(TDiscoPrueba(Imagen(), 1, true), EDisco);
  // Everything it owned went, the image last (ASan reports any leak).
  ASSERT_FALSE(g_muertes.empty());
  // Only the ends of the list are pinned: the file system goes first, and the image and then its
  // stream go last.
  EXPECT_EQ(g_muertes.front(), "fs P1");
  EXPECT_EQ(g_muertes[g_muertes.size() - 2], "image");
  EXPECT_EQ(g_muertes.back(), "stream");
}

// A file system that cannot open its partition.
class TSisRoto : public TSisPrueba {
 public:
  // TSisPrueba is already complete when this throws, so its destructor runs and the tree built
  // under the name "R" is released.
  TSisRoto(TDisco& D, TVolumen V) : TSisPrueba(D, std::move(V), "R") {
    throw ESistema("FAT dañada");
  }
  static bool Detecta(TDisco&, const TVolumen&) { return true; }
};
const CSistema kRoto = ClaseSistema<TSisRoto>("TSisRoto");

class TDiscoConRota : public TDiscoPrueba {
 public:
  // The base adds P1 first, so the partition that fails takes index 1. It spans 8 sectors from
  // sector 16, which puts its start at byte 16 * 512 = 8192.
  explicit TDiscoConRota(std::unique_ptr<TImagen> H) : TDiscoPrueba(std::move(H), 1, false) {
    AnadeParticion(kRoto, Entero().Tramo(16, 8));
  }
};

TEST(Modelo, UnaParticionQueNoAbreQuedaComoDesconocidaConSuError) {
  g_muertes.clear();
  TDiscoConRota d(Imagen());
  ASSERT_EQ(d.Particiones.size(), 2u);
  // The constructor's exception did not escape from the disc. The slot holds a TSis_No that keeps
  // the message, and the partition before it is still there.
  auto* no = dynamic_cast<TSis_No*>(d.Particiones[1].get());
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(no->Error(), "FAT dañada");
  TLineas l;
  no->LeerProps(l);
  EXPECT_EQ(l, (TLineas{"Sistema=Nulo", "Error=FAT dañada"}));
  EXPECT_EQ(no->Root().Nombre, "[Desconocido]");
  // The failed file system freed its tree; the stand-in keeps the partition's place.
  EXPECT_NE(std::find(g_muertes.begin(), g_muertes.end(), "cb R/"), g_muertes.end());
  EXPECT_EQ(no->Particion().Inicio(), 16u * 512);
  EXPECT_EQ(no->Particion().Sectores(), 8);
}

TEST(Modelo, SistemaNuloYSusMensajes) {
  TPart_No d(Imagen());
  ASSERT_EQ(d.Particiones.size(), 1u);
  TSistema& s = *d.Particiones[0];
  EXPECT_EQ(s.Root().Tipo(), TTipoArchivo::Otro);
  EXPECT_EQ(s.Root().Nombre, "[Desconocido]");
  EXPECT_TRUE(s.Root().Hijos.empty());
  TMemoryStream st;
  TLineas l;
  // Returns "-" when nothing is thrown, so a call that wrongly succeeds shows up as a text
  // mismatch.
  auto texto = [](auto&& F) {
    try {
      F();
    } catch (const ESistema& e) {
      return std::string(e.what());
    }
    return std::string("-");
  };
  TEdicionTemporal g(EdicionImgQLEn());  // the same texts in every edition
  EXPECT_EQ(texto([&] { s.Root().Lee(st); }), "Sin FS (RD)");
  EXPECT_EQ(texto([&] { s.LeerPropsArchivo(l, s.Root()); }), "Sin FS (LP)");
  EXPECT_EQ(texto([&] { (void)s.Root().NombreWin(); }), "Sin FS (F2W)");
  EXPECT_EQ(texto([&] { s.NombreDeWin("a"); }), "Sin FS (W2F)");
  // This refusal does follow the edition, unlike the four "Sin FS" texts above.
  EXPECT_EQ(texto([&] { s.Root().EscribeEn(st, "a"); }), "Not implemented");
}

TEST(Modelo, CreaEligeElDispositivoPorSuNombre) {
  // Static, so that the lambdas below can reach it without a capture. It outlives the test body,
  // hence the clear.
  static std::vector<std::string> pedidos;
  pedidos.clear();
  // The factories are static members shared by the whole program, so they are saved here and put
  // back at the end. EXPECT_THROW does not leave the test on failure, so the restoring lines are
  // still reached.
  auto antesLL = TIm_Hardware::FabricaLL, antesWin = TIm_Hardware::FabricaWin;
  TIm_Hardware::FabricaLL = [](const std::string& P) -> std::unique_ptr<TImagen> {
    pedidos.push_back("LL " + P);
    throw EImagen("x");
  };
  TIm_Hardware::FabricaWin = [](const std::string& P) -> std::unique_ptr<TImagen> {
    pedidos.push_back("Win " + P);
    throw EImagen("x");
  };
  for (const char* n : {"FdRaw0", "fdRaw0", "PhysicalDrive1", "sda"})
    EXPECT_THROW(TIm_Hardware::Crea(n), EImagen);
  // The match is case-sensitive: "FdRaw0" goes to the LL factory and "fdRaw0" to the Win one. Both
  // factories receive the name with "/dev/" in front.
  EXPECT_EQ(pedidos, (std::vector<std::string>{"LL /dev/FdRaw0", "Win /dev/fdRaw0",
                                               "Win /dev/PhysicalDrive1", "Win /dev/sda"}));
  TIm_Hardware::FabricaLL = antesLL;
  TIm_Hardware::FabricaWin = antesWin;
}

TEST(Texto, Formatos) {
  TEdicionTemporal g(EdicionImg());
  // %.2d pads with zeros to two digits and %x gives capitals, so 7 becomes "07" and 255 becomes
  // "FF". %n groups thousands with the separator of the edition.
  EXPECT_EQ(Formato("%d-%.2d-%x-%s-%%", 5, 7, 255, "z"), "5-07-FF-z-%");
  EXPECT_EQ(Formato("%n|%.0n|%n", 1234567, 999, -1000), "1.234.567|999|-1.000");
  TEdicionTemporal e(EdicionImgQLEn());
  EXPECT_EQ(Formato("%n", 1234567), "1,234,567");
  EXPECT_EQ(Formato("%d %s"), "0 ");  // missing arguments do not crash
}

}  // namespace
