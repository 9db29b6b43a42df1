// Damaged HFS Plus volumes: every B-tree field the walk trusts, records that lie, forks
// outside the volume and cut images. Each one is refused with the reason or read as far
// as it is sound; none crashes, loops or reads past the volume.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/filesystems/hfsplus/hfsplus_apoyo.h"
#include "tests/support/hfsplus_fixture.h"

using namespace hfspprueba;
using hfspfix::TBytes;

namespace {

constexpr size_t kB = 512;  // blocks and nodes of the volumes here

void Pon16(TBytes& V, size_t P, uint32_t X) {
  V[P] = uint8_t(X >> 8);
  V[P + 1] = uint8_t(X);
}
void Pon32(TBytes& V, size_t P, uint32_t X) {
  for (int i = 0; i < 4; ++i) V[P + i] = uint8_t(X >> (24 - 8 * i));
}
uint32_t Lee32(const TBytes& V, size_t P) {
  return (uint32_t(V[P]) << 24) | (uint32_t(V[P + 1]) << 16) | (uint32_t(V[P + 2]) << 8) | V[P + 3];
}

// A file record as the catalog keeps it, with one extent.
TBytes RegistroFichero(uint32_t Id, uint64_t Largo, uint32_t Inicio, uint32_t Bloques) {
  TBytes d(248, 0);
  d[1] = 2;
  Pon32(d, 8, Id);
  Pon32(d, 88 + 4, uint32_t(Largo));
  Pon32(d, 88 + 12, Bloques);
  Pon32(d, 88 + 16, Inicio);
  Pon32(d, 88 + 20, Bloques);
  return d;
}

struct TVolumenDanable {
  TBytes V;
  size_t Cat = 0;  // byte of the catalog's node 0
  explicit TVolumenDanable(bool Crudos = false) {
    hfspfix::TForma f;
    f.TamBloque = kB;
    f.TamNodo = kB;
    hfspfix::TConstructor c(f);
    for (int i = 0; i < 40; ++i)
      c.Fichero(2, u"file " + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'0' + i / 26),
                Datos(size_t(i) * 50, 1));
    if (Crudos) {
      c.Crudo(2, u"outside", RegistroFichero(90, 5000, 0x7FFFFFF0, 20));
      c.Crudo(2, u"too long", RegistroFichero(91, 100000, 20, 1));
    }
    V = c.Imagen();
    Cat = size_t(c.BloqueCatalogo) * kB;
  }
  size_t Nodo(uint32_t N) const { return Cat + N * kB; }
  uint32_t Raiz() const { return Lee32(V, Cat + 16); }
};

TEST(HfsPlusDanado, ArbolesQueMienten) {
  struct TCaso {
    const char* Que;
    void (*Dana)(TVolumenDanable&);
    const char* Motivo;
  };
  const TCaso casos[] = {
      {"node size", [](TVolumenDanable& v) { Pon16(v.V, v.Cat + 32, 300); }, "nodos de 300 bytes"},
      {"root outside", [](TVolumenDanable& v) { Pon32(v.V, v.Cat + 16, 0xFFFF); },
       "fuera del fichero"},
      {"record offset", [](TVolumenDanable& v) { Pon16(v.V, v.Nodo(1) + kB - 2, 0x0FFF); },
       "sale del nodo"},
      {"record count", [](TVolumenDanable& v) { Pon16(v.V, v.Nodo(1) + 10, 0xFFFF); }, "no caben"},
      {"leaf chain loops", [](TVolumenDanable& v) { Pon32(v.V, v.Nodo(2), 1); },
       "vuelve al nodo 1"},
      {"index loops",
       [](TVolumenDanable& v) {
         const size_t r = v.Nodo(v.Raiz());
         const size_t kl = (size_t(v.V[r + 14]) << 8) | v.V[r + 15];
         Pon32(v.V, r + 16 + kl, v.Raiz());
       },
       "el índice vuelve"},
      {"leaf of another kind", [](TVolumenDanable& v) { v.V[v.Nodo(2) + 8] = 2; },
       "no es una hoja"},
      {"name past its key", [](TVolumenDanable& v) { Pon16(v.V, v.Nodo(1) + 14 + 6, 300); },
       "nombre fuera de la clave"},
      {"catalog outside the volume",
       [](TVolumenDanable& v) { Pon32(v.V, 1024 + 272 + 16, 0x7FFFFFF0); }, "fuera del volumen"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    TVolumenDanable v;
    k.Dana(v);
    auto d = Abre(v.V);
    EXPECT_FALSE(Sis(*d));
    EXPECT_NE(Error(*d).find(k.Motivo), std::string::npos) << Error(*d);
  }
}

TEST(HfsPlusDanado, FicherosQueSalenDelVolumen) {
  TVolumenDanable v(true);
  auto d = Abre(v.V);
  TSis_HFSPlus* s = Sis(*d);
  ASSERT_TRUE(s) << Error(*d);
  for (const char* n : {"outside", "too long"}) {
    SCOPED_TRACE(n);
    TArchivo* a = BuscaRuta(s->Root(), n);
    ASSERT_TRUE(a);
    TMemoryStream m;
    EXPECT_THROW(a->Lee(m), ESistema);
    EXPECT_TRUE(m.Data.empty());  // nothing is written before the extents are checked
  }
  // A record too short for a file record refuses the catalog.
  hfspfix::TConstructor c;
  c.Crudo(2, u"short", TBytes{0, 2, 0, 0});
  auto corto = Abre(c.Imagen());
  EXPECT_NE(Error(*corto).find("registro de tipo 2 de 4 bytes"), std::string::npos)
      << Error(*corto);
}

TEST(HfsPlusDanado, ImagenesCortadasYEnvoltoriosFalsos) {
  TVolumenDanable v;
  for (size_t largo : {size_t(1536), size_t(4096), v.Cat + kB, v.V.size() / 2}) {
    SCOPED_TRACE(largo);
    auto d = Abre(TBytes(v.V.begin(), v.V.begin() + long(largo)));
    if (TSis_HFSPlus* s = Sis(*d))
      for (auto& h : s->Root().Hijos) {
        TMemoryStream m;
        try {
          h->Lee(m);
          EXPECT_EQ(int64_t(m.Data.size()), h->Long);
        } catch (const EModelo&) {
        }
      }
  }
  // A wrapper whose embedded extent lies past the image's end holds no volume.
  TBytes w = hfspfix::Envuelto(v.V);
  Pon16(w, 1024 + 126, 0xF000);
  auto d = Abre(w);
  EXPECT_FALSE(Sis(*d));
  EXPECT_TRUE(TSis_HFSPlus::Motivo(*d, d->Particiones.at(0)->Particion()).find("embedded") !=
              std::string::npos);
}

}  // namespace
