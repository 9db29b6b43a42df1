// Writing exFAT: every operation checked by fsck.exfat and by exfat-fuse's view of the
// result; crash sweeps that stop the medium at each write of an action in turn; a
// failed write put back.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "core/transferencia.h"
#include "tests/filesystems/exfat/exfat_apoyo.h"
#include "tests/support/flujo_corte.h"

using namespace exfprueba;
using apoyo::TFlujoCorte;

namespace {

std::string Nombre(int I) {
  return "A file with a long name, number " + std::to_string(I) + ".dat";
}

// The operations one after another, each followed by fsck.exfat; at the end the FUSE
// mount sees exactly our tree, byte for byte.
TEST(ExFATEscritura, OperacionesYOraculos) {
  EXFAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta c;
  const std::string img = c / "v.img";
  auto d = Abre(Formatea(img, 16));
  TSis_ExFAT& s = Sis(*d);
  TArchivo& r = s.Root();
  auto limpio = [&](const char* Paso) {
    ASSERT_EQ(Fsck(Bytes(*d), img), "") << Paso;
    auto otra = Abre(Bytes(*d), false);
    EXPECT_EQ(Sis(*otra).SoloLectura(), "") << Paso;
    EXPECT_EQ(Arbol(Sis(*otra).Root()), Arbol(r)) << Paso;
  };
  TArchivo& docs = r.CreaDir("Docs");
  Pon(r, "empty", {});
  Pon(r, "one cluster", Datos(4096, 1));
  // Enough entries that the root and Docs grow by clusters.
  for (int i = 0; i < 60; ++i) Pon(i % 3 ? docs : r, Nombre(i), Datos(size_t(i) * 97, uint8_t(i)));
  limpio("inserts");
  // Small files with holes between them: a large one then cannot be contiguous.
  TArchivo& frag = r.CreaDir("Fragmented");
  for (int i = 0; i < 200; ++i) Pon(frag, 'f' + std::to_string(i), Datos(4096, uint8_t(i)));
  for (int i = 0; i < 200; i += 2) s.BuscaRuta(frag, 'f' + std::to_string(i))->Borra();
  const uint64_t bpc = s.Geometria().BytesCluster();
  uint64_t total = 0, libre = 0;
  s.Espacio(total, libre);
  TArchivo& grande = Pon(frag, "large", Datos(size_t(libre - 20 * bpc), 9));
  EXPECT_FALSE(grande.Datos<TSis_ExFAT::TCallBack>().Contiguo);
  EXPECT_TRUE(s.BuscaRuta(r, "one cluster")->Datos<TSis_ExFAT::TCallBack>().Contiguo);
  limpio("fragmented");
  EXPECT_THROW(Pon(r, "too large", Datos(size_t(30 * bpc), 1)), ESistema);
  limpio("no room");
  // Renames: shorter in place, longer over deleted entries or elsewhere; attributes.
  auto ren = [&](TArchivo& Dir, const std::string& De, const std::string& A) {
    TArchivo* a = s.BuscaRuta(Dir, De);
    ASSERT_TRUE(a) << De;
    a->Nombre = A;
    a->Actualiza();
  };
  ren(docs, Nombre(1), "short");
  ren(docs, Nombre(2), std::string(200, 'x') + " a name that needs many more entries");
  ren(docs, Nombre(4), "CASE CHANGE ONLY");
  ren(docs, "case change only", "Case Change Only");
  TArchivo* a = s.BuscaRuta(r, "empty");
  a->Atributos = atRO | atOcu;
  a->Actualiza();
  limpio("renames");
  EXPECT_THROW(ren(docs, "short", Nombre(7)), ESistema);
  EXPECT_EQ(s.BuscaRuta(docs, "short")->Nombre, "short");
  EXPECT_THROW(ren(docs, "short", "bad:name"), ESistema);
  EXPECT_EQ(s.BuscaRuta(docs, "short")->Nombre, "short");
  // Moves, and deletion of a whole tree.
  TArchivo& sub = docs.CreaDir("Sub");
  Pon(sub, "inside", Datos(10000, 3));
  s.BuscaRuta(docs, Nombre(5))->Mueve(sub);
  sub.Mueve(r);
  EXPECT_THROW(s.BuscaRuta(r, "Docs")->Mueve(*s.BuscaRuta(r, "Docs")), ESistema);
  frag.Borra();
  limpio("moves and deletes");
  uint64_t libre2 = 0;
  s.Espacio(total, libre2);
  EXPECT_GT(libre2, libre);
  // What exfat-fuse sees.
  apoyo::EscribeFichero(img, Bytes(*d));
  TMontaje m(img, c / "mnt", true);
  EXFAT_MONTA_O_SALTA(m);
  EXPECT_EQ(ArbolAnfitrion(c / "mnt"), Arbol(r));
}

// Crash sweeps: the action runs once with every write recorded; the medium after a
// crash at write k is the base with the first k writes, and fsck.exfat finds it sound
// for every k (it does not count clusters in use that nothing names: lost space); the
// entries the action only renames or moves are there at every point, under one name
// or the other. The action is also cut for real at a spread of points, so that its
// failure paths run.
// fsck.exfat's report without the complaint a moved set leaves for an instant (when
// Doble): empty when nothing else is wrong.
std::string Grave(const std::string& Informe, bool Doble) {
  if (Informe.empty() || !Doble) return Informe;
  size_t errores = 0, dobles = 0;
  for (size_t i = Informe.find("ERROR: "); i != std::string::npos;
       i = Informe.find("ERROR: ", i + 1)) {
    ++errores;
    const size_t f = Informe.find('\n', i);
    dobles += Informe.substr(i, f - i).find("cluster is already allocated for the other file") !=
              std::string::npos;
  }
  return errores == 1 && dobles == 1 ? std::string() : Informe;
}

class ExFATCortes : public ::testing::Test {
 protected:
  void SetUp() override {
    EXFAT_NECESITA_HERRAMIENTAS();
    img = dir / "c.img";
    base = Formatea(img, 8);
  }
  void Prepara(const std::function<void(TArchivo&)>& F) {
    auto d = Abre(base);
    F(Sis(*d).Root());
    base = Bytes(*d);
    ASSERT_EQ(Fsck(base, img), "");
  }
  using TAccion = std::function<void(TArchivo&)>;
  // Siempre: paths that must exist at every crash point (one of each group). Doble:
  // the action moves sets, and a crash between the new set and the old one's removal
  // leaves both naming the same clusters.
  void Barre(const TAccion& Accion, const std::vector<std::vector<std::string>>& Siempre,
             bool Doble = false) {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> escrituras;
    {
      auto f = std::make_unique<TFlujoCorte>(base, SIZE_MAX);
      f->Registro = &escrituras;
      auto d = AbreFlujo(std::move(f), true);
      Accion(d->Particiones.at(0)->Root());
    }
    ASSERT_FALSE(escrituras.empty());
    const size_t n = escrituras.size(), paso = std::max<size_t>(1, n / 20);
    std::vector<uint8_t> medio = base;
    for (size_t k = 0; k <= n; ++k) {
      if (k > 0) {
        const auto& [p, b] = escrituras[k - 1];
        std::copy(b.begin(), b.end(), medio.begin() + long(p));
      }
      ASSERT_EQ(Grave(Fsck(medio, img), Doble), "") << "crash at write " << k << " of " << n;
      auto d = Abre(medio, false);
      TSis_ExFAT& s = Sis(*d);
      for (auto& g : Siempre)
        EXPECT_TRUE(
            std::any_of(g.begin(), g.end(), [&](auto& P) { return s.BuscaRuta(s.Root(), P); }))
            << g[0] << " lost at write " << k << " of " << n;
      if (k % paso || k == n) continue;
      auto f = std::make_unique<TFlujoCorte>(base, k);
      TFlujoCorte& cortado = *f;
      auto dc = AbreFlujo(std::move(f), true);
      EXPECT_THROW(Accion(dc->Particiones.at(0)->Root()), EModelo) << "write " << k;
      std::vector<uint8_t> v = base;
      for (auto& [sec, b] : cortado.Escritos)
        std::copy(b.begin(), b.end(), v.begin() + long(sec * 512));
      ASSERT_EQ(Grave(Fsck(v, img), Doble), "") << "cut at write " << k;
    }
  }
  apoyo::TCarpeta dir;
  std::string img;
  std::vector<uint8_t> base;
};

TEST_F(ExFATCortes, Insertar) {
  Prepara([](TArchivo& R) { R.CreaDir("In"); });
  Barre(
      [](TArchivo& R) {
        TArchivo& in = *Sis(R.Sistema().Disco).BuscaRuta(R, "In");
        for (int i = 0; i < 110; ++i)
          Pon(i % 4 ? in : R, Nombre(i), Datos(size_t(i) * 301, uint8_t(i)));
        Pon(in.CreaDir("A directory made in between"), "in it", Datos(5000, 1));
      },
      {});
}

TEST_F(ExFATCortes, BorrarRenombrarMover) {
  Prepara([](TArchivo& R) {
    TArchivo& d = R.CreaDir("D");
    R.CreaDir("Other");
    for (int i = 0; i < 30; ++i) Pon(d, Nombre(i), Datos(size_t(i) * 500, uint8_t(i)));
  });
  const std::string largo = std::string(150, 'y') + " a longer name";
  Barre(
      [&](TArchivo& R) {
        TSis_ExFAT& s = Sis(R.Sistema().Disco);
        TArchivo& d = *s.BuscaRuta(R, "D");
        for (int i = 0; i < 30; i += 3) s.BuscaRuta(d, Nombre(i))->Borra();
        TArchivo* a = s.BuscaRuta(d, Nombre(1));
        a->Nombre = largo;
        a->Actualiza();
        a = s.BuscaRuta(d, Nombre(2));
        a->Nombre = "short";
        a->Actualiza();
        s.BuscaRuta(d, Nombre(4))->Mueve(*s.BuscaRuta(R, "Other"));
        d.Mueve(*s.BuscaRuta(R, "Other"));
      },
      {{"D/" + Nombre(1), "D/" + largo, "Other/D/" + largo},
       {"D/" + Nombre(2), "D/short", "Other/D/short"},
       {"D/" + Nombre(4), "Other/" + Nombre(4)},
       {"D", "Other/D"}},
      true);
}

// One write of an insert fails (each of its writes in turn) and the medium recovers:
// the failed file leaves nothing, in memory or on the medium, and the next insert
// works.
TEST_F(ExFATCortes, EscrituraFallidaSeDeshace) {
  Prepara([](TArchivo& R) {
    TArchivo& in = R.CreaDir("In");
    for (int i = 0; i < 40; ++i) Pon(in, 'F' + std::to_string(i), {uint8_t(i)});
  });
  const auto falla = Datos(50000, 0xAB), otro = Datos(3000, 0xCD);
  for (size_t k = 0;; ++k) {
    auto f = std::make_unique<TFlujoCorte>(base, k, true);
    TFlujoCorte& flujo = *f;
    auto d = AbreFlujo(std::move(f), true);
    TSis_ExFAT& s = Sis(*d);
    TArchivo* in = s.BuscaRuta(s.Root(), "In");
    try {
      Pon(*in, "The insert that fails, with a long name that takes entries.dat", falla);
    } catch (const EModelo&) {
      EXPECT_EQ(in->Hijos.size(), 40u) << "write " << k;
      Pon(*in, "The next one", otro);
      std::vector<uint8_t> v = base;
      for (auto& [sec, b] : flujo.Escritos)
        std::copy(b.begin(), b.end(), v.begin() + long(sec * 512));
      EXPECT_EQ(Fsck(v, img), "") << "after a failure at write " << k;
      auto d2 = Abre(v, false);
      TSis_ExFAT& s2 = Sis(*d2);
      EXPECT_FALSE(s2.BuscaRuta(
          s2.Root(), "In/The insert that fails, with a long name that takes entries.dat"));
      TArchivo* n = s2.BuscaRuta(s2.Root(), "In/The next one");
      ASSERT_TRUE(n) << k;
      TMemoryStream m;
      n->Lee(m);
      EXPECT_EQ(m.Data, otro) << k;
      continue;
    }
    EXPECT_GT(k, 2u);
    break;
  }
}

}  // namespace
