// Dragon DOS disks built from the bitmap and directory-entry tables: listing, reading,
// deleting (and what a failing write leaves behind), and the refusals.
#include "filesystems/dragon/dragon.h"

#include <gtest/gtest.h>

#include "core/disco_no.h"
#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "tests/support/apoyo.h"
#include "tests/support/ochobits_apoyo.h"
#include "tests/support/ochobits_fixture.h"

namespace {

using apoyo::TCarpeta;
using ochofix::Contenido;
using ochofix::EntradaDragon;
using ochofix::Error;
using ochofix::LibreDragon;
using ochofix::TFicheroDragon;

// 29 sectors and 100 bytes in 18 blocks: four in the first entry, seven in each of two
// continuation entries.
const std::vector<uint8_t> kLargo = ochofix::Relleno(29 * 256 + 100, 1);

std::vector<TFicheroDragon> Ficheros() {
  return {{"HELLO", "BAS", ochofix::Relleno(300, 2), 1, true},
          {"BIG", "DAT", kLargo, 18},
          {"NOEXT", "", ochofix::Relleno(512, 3), 2},
          {"EMPTY", "BIN", {}},
          {"LAST", "TXT", ochofix::Relleno(40, 4)}};
}

struct TAbierto {
  TCarpeta C;
  std::unique_ptr<TDisco> D;
  TSis_Dragon* S = nullptr;
  std::vector<std::unique_ptr<TArchivo>>& Hijos() { return S->Root().Hijos; }
  TArchivo* Busca(const std::string& N) {
    for (auto& h : Hijos())
      if (h->Nombre == N) return h.get();
    return nullptr;
  }
  // The image file as it is once the disc is closed (writes are gathered until then).
  std::vector<uint8_t> Bytes() {
    D.reset();
    S = nullptr;
    return apoyo::LeeFichero(C / "d.img");
  }
};

std::unique_ptr<TAbierto> Abre(const std::vector<uint8_t>& Img) {
  auto a = std::make_unique<TAbierto>();
  apoyo::EscribeFichero(a->C / "d.img", Img);
  a->D = AbreImagen(a->C / "d.img");
  a->S = dynamic_cast<TSis_Dragon*>(a->D->Particiones[0].get());
  return a;
}

// Every sector a live file's entries name is marked used in the bitmap.
void SinEntradasEnSectoresLibres(const std::vector<uint8_t>& Img, int Caras) {
  for (int e = 0; e < TSis_Dragon::kEntradas; ++e) {
    const uint8_t* p = &Img[EntradaDragon(Caras, e)];
    if (p[0] & 0x08) break;
    if (p[0] & 0x80) continue;
    const bool cont = p[0] & 0x01;
    for (int b = 0; b < (cont ? 7 : 4); ++b) {
      const uint8_t* x = p + (cont ? 1 : 12) + 3 * b;
      for (int s = (x[0] << 8) | x[1], n = 0; n < x[2]; ++n, ++s)
        EXPECT_FALSE(LibreDragon(Img, Caras, s)) << "entry " << e << " on free sector " << s;
    }
  }
}

TEST(Dragon, ListaYLee) {
  TEdicionTemporal g(EdicionImg());
  auto img = ochofix::DiscoDragon(Ficheros());
  img[EntradaDragon(1, 6)] = 0x08;      // ends the directory before "LAST"
  img[EntradaDragon(1, 5) + 24] = 100;  // EMPTY: no sectors, 100 bytes in the last one
  auto a = Abre(img);
  ASSERT_NE(a->S, nullptr);
  ASSERT_EQ(a->Hijos().size(), 4u);
  const std::string nombres[] = {"HELLO.BAS", "BIG.DAT", "NOEXT.", "EMPTY.BIN"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(a->Hijos()[i]->Nombre, nombres[i]);
  TArchivo& big = *a->Busca("BIG.DAT");
  // Three entries: the file's and two continuations (18 blocks), 30 sectors.
  EXPECT_EQ(big.Datos<TSis_Dragon::TCBArch>().Entradas, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(big.Long, 7524);
  EXPECT_EQ(Contenido(big), kLargo);
  EXPECT_EQ(a->Busca("HELLO.BAS")->Atributos, atRO);
  EXPECT_EQ(Contenido(*a->Busca("HELLO.BAS")), ochofix::Relleno(300, 2));
  EXPECT_EQ(Contenido(*a->Busca("NOEXT.")), ochofix::Relleno(512, 3));  // last byte count 0
  // No sectors: empty, not 0 x 256 - 256 + 100 bytes.
  EXPECT_EQ(a->Busca("EMPTY.BIN")->Long, 0);
  EXPECT_TRUE(Contenido(*a->Busca("EMPTY.BIN")).empty());
  TLineas l;
  a->S->LeerProps(l);
  EXPECT_EQ(l, (TLineas{"Sistema=Dragon DOS", "Boot=No"}));
}

TEST(Dragon, GeometriasYArranque) {
  TEdicionTemporal g(EdicionImg());
  for (auto [pistas, caras] :
       std::vector<std::pair<int, int>>{{40, 1}, {40, 2}, {80, 1}, {80, 2}}) {
    SCOPED_TRACE(pistas * 10 + caras);
    auto a = Abre(ochofix::DiscoDragon(Ficheros(), pistas, caras, true));
    ASSERT_NE(a->S, nullptr);
    EXPECT_EQ(a->D->Hard->NPistas(), pistas);
    EXPECT_EQ(a->D->Hard->NCaras(), caras);
    EXPECT_EQ(Contenido(*a->Busca("BIG.DAT")), kLargo);
    TLineas l;
    a->S->LeerProps(l);
    EXPECT_EQ(l.back(), "Boot=Si");
  }
  // The geometry record must agree with the image's geometry and carry its complements.
  auto img = ochofix::DiscoDragon(Ficheros());
  img[360 * 256 + 254] ^= 1;
  EXPECT_EQ(Abre(img)->S, nullptr);
}

TEST(Dragon, BorraLasEntradasYLiberaLosSectores) {
  TEdicionTemporal g(EdicionImg());
  const auto antes = ochofix::DiscoDragon(Ficheros());
  auto a = Abre(antes);
  a->Busca("BIG.DAT")->Borra();
  EXPECT_EQ(a->Busca("BIG.DAT"), nullptr);
  EXPECT_EQ(a->Hijos().size(), 4u);
  const auto img = a->Bytes();
  for (int e : {1, 2, 3}) EXPECT_TRUE(img[EntradaDragon(1, e)] & 0x80) << e;
  int liberados = 0;
  for (int s = 0; s < 720; ++s) {
    if (LibreDragon(img, 1, s) && !LibreDragon(antes, 1, s)) ++liberados;
    EXPECT_FALSE(LibreDragon(antes, 1, s) && !LibreDragon(img, 1, s)) << s;
  }
  EXPECT_EQ(liberados, 30);
  SinEntradasEnSectoresLibres(img, 1);
  // Only the directory and bitmap sectors changed.
  for (size_t i = 0; i < img.size(); ++i)
    if (img[i] != antes[i]) {
      ASSERT_TRUE(i / 256 >= 360 && i / 256 < 378) << i;
    }
  auto b = Abre(img);
  EXPECT_EQ(b->Hijos().size(), 4u);
  EXPECT_EQ(Contenido(*b->Busca("HELLO.BAS")), ochofix::Relleno(300, 2));
}

TEST(Dragon, ElSegundoSectorDelBitmap) {
  TEdicionTemporal g(EdicionImg());
  auto img = ochofix::DiscoDragon({{"HIGH", "BIN", ochofix::Relleno(300, 5)}}, 80, 2);
  // Move the file's one block to sector 1440, the first the second bitmap sector maps.
  uint8_t* p = &img[EntradaDragon(2, 0)];
  const std::vector<uint8_t> datos(img.begin() + 16 * 256, img.begin() + 18 * 256);
  std::copy(datos.begin(), datos.end(), img.begin() + 1440 * 256);
  p[12] = 1440 >> 8;
  p[13] = 1440 & 0xFF;
  const size_t bmp2 = size_t(ochofix::PistaDragon(2) + 1) * 256;
  img[bmp2] &= 0xFC;  // 1440 and 1441 in use
  ASSERT_FALSE(LibreDragon(img, 2, 1440));
  auto a = Abre(img);
  ASSERT_NE(a->S, nullptr);
  EXPECT_EQ(Contenido(*a->Hijos()[0]), ochofix::Relleno(300, 5));
  a->Hijos()[0]->Borra();
  const auto r = a->Bytes();
  EXPECT_EQ(r[bmp2] & 3, 3);
}

TEST(Dragon, EntradasYBloquesDanados) {
  TEdicionTemporal g(EdicionImg());
  const auto base = ochofix::DiscoDragon(Ficheros());
  const size_t e1 = EntradaDragon(1, 1), e2 = EntradaDragon(1, 2);
  const struct {
    size_t Pos;
    uint8_t Valor;
    std::string Error;
  } casos[] = {
      {e2 + 24, 1, "Dragon DOS: las entradas de \"BIG.DAT\" forman un bucle"},
      {e2 + 24, 2, "Dragon DOS: las entradas de \"BIG.DAT\" forman un bucle"},
      {e1 + 24, 200, "Dragon DOS: la entrada 200 de \"BIG.DAT\" está fuera del directorio"},
      {e1 + 24, 4, "Dragon DOS: la entrada 4 de \"BIG.DAT\" no es de continuación"},
      {e1 + 12, 0xFF, "Dragon DOS: un bloque de \"BIG.DAT\" sale del disco"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Error);
    auto img = base;
    img[k.Pos] = k.Valor;
    auto a = Abre(img);
    ASSERT_NE(a->S, nullptr);
    TArchivo& big = *a->Busca("BIG.DAT");
    EXPECT_EQ(Error([&] { Contenido(big); }), k.Error);
    // Deleting takes the good part of the chain and nothing beyond: the disk stays sound.
    big.Borra();
    const auto r = a->Bytes();
    SinEntradasEnSectoresLibres(r, 1);
    for (size_t i = 360 * 256 + 512; i < 378 * 256; ++i)
      if (r[i] != img[i]) {
        EXPECT_EQ(r[i], img[i] | 0x80) << i;  // only deletion flags
      }
    EXPECT_EQ(Contenido(*Abre(r)->Busca("EMPTY.BIN")).size(), 0u);
  }
}

TEST(Dragon, MasSectoresQueElDisco) {
  TEdicionTemporal g(EdicionImg());
  auto img = ochofix::DiscoDragon(Ficheros());
  // BIG's 18 blocks of 255 sectors each: 4590, on a disk of 720.
  for (int e = 1; e <= 3; ++e)
    for (int b = 0; b < (e == 1 ? 4 : 7); ++b)
      img[EntradaDragon(1, e) + (e == 1 ? 12 : 1) + 3 * b + 2] = 255;
  auto a = Abre(img);
  EXPECT_EQ(Error([&] { Contenido(*a->Busca("BIG.DAT")); }),
            "Dragon DOS: \"BIG.DAT\" dice tener más sectores que el disco");
}

TEST(Dragon, UnBloqueCompartidoNoSeLibera) {
  TEdicionTemporal g(EdicionImg());
  auto img = ochofix::DiscoDragon(Ficheros());
  // NOEXT's first block is BIG's first block as well.
  std::copy_n(&img[EntradaDragon(1, 1) + 12], 3, &img[EntradaDragon(1, 4) + 12]);
  auto a = Abre(img);
  a->Busca("BIG.DAT")->Borra();
  SinEntradasEnSectoresLibres(a->Bytes(), 1);
}

// An image in memory whose write number Falla (from 0) fails.
class TImFalla : public TImagen {
 public:
  TImFalla(std::vector<uint8_t>& D, int Falla) : D_(D), Falla_(Falla) {
    Geo_.LSector = 8;
    Geo_.NPistas = 40;
    Geo_.NCaras = 1;
    Geo_.NSectores = 18;
    Geo_.NSects = int64_t(D.size() / 256);
    RW_ = true;
  }
  void LeerProps(TLineas&) override {}
  int Escrituras = 0;

 protected:
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override {
    std::copy_n(D_.begin() + N * 256, size_t(C) * 256, B.begin());
  }
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override {
    if (Escrituras++ == Falla_) throw EImagen("fallo de escritura");
    std::copy_n(B.begin(), size_t(C) * 256, D_.begin() + N * 256);
  }

 private:
  std::vector<uint8_t>& D_;
  int Falla_;
};

TEST(Dragon, UnaEscrituraQueFallaDejaElDiscoSano) {
  TEdicionTemporal g(EdicionImg());
  // BIG's entries span two directory sectors, so a delete makes several writes.
  auto fs = Ficheros();
  fs.insert(fs.begin(), 8, TFicheroDragon{"PAD", "X", ochofix::Relleno(10, 9)});
  for (size_t i = 0; i < 8; ++i) fs[i].Nombre += std::to_string(i);
  const auto base = ochofix::DiscoDragon(fs);
  int escrituras = 0;
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    auto img = base;
    auto d = std::make_unique<TPart_No>(std::make_unique<TImFalla>(img, k));
    auto* s = dynamic_cast<TSis_Dragon*>(d->Particiones[0].get());
    ASSERT_NE(s, nullptr);
    auto busca = [&](const std::string& N) -> TArchivo& {
      for (auto& h : s->Root().Hijos)
        if (h->Nombre == N) return *h;
      throw std::runtime_error(N);
    };
    const std::string e = Error([&] { busca("BIG.DAT").Borra(); });
    SinEntradasEnSectoresLibres(img, 1);
    if (e == "-") {
      escrituras = dynamic_cast<TImFalla&>(*d->Hard).Escrituras;
      break;
    }
    EXPECT_EQ(e, "fallo de escritura");
    // What stays in memory is what the medium has: deleting another file of the same
    // directory sector afterwards does not bring the half-deleted one back.
    busca("LAST.TXT").Borra();
    busca("BIG.DAT").Borra();
    SinEntradasEnSectoresLibres(img, 1);
    EXPECT_EQ(img[EntradaDragon(1, 9)] & 0x80, 0x80);
  }
  EXPECT_EQ(escrituras, 3);  // two directory sectors, then the first bitmap sector
}

TEST(Dragon, InsertarYRenombrarNoSeOfrecen) {
  TEdicionTemporal g(EdicionImg());
  const auto base = ochofix::DiscoDragon(Ficheros());
  auto a = Abre(base);
  TMemoryStream m(std::vector<uint8_t>(100, 1));
  EXPECT_EQ(Error([&] { a->S->Root().EscribeEn(m, "NEW.BIN"); }), "No implementado");
  TArchivo& h = *a->Busca("HELLO.BAS");
  EXPECT_EQ(Error([&] { h.Actualiza(); }), "No implementado");
  EXPECT_EQ(a->Hijos().size(), 5u);
  EXPECT_EQ(h.Nombre, "HELLO.BAS");
  EXPECT_EQ(a->Bytes(), base);
}

TEST(Dragon, LineaDeOrdenes) {
  TCarpeta c;
  const auto base = ochofix::DiscoDragon(Ficheros());
  apoyo::EscribeFichero(c / "d.img", base);
  apoyo::EscribeFichero(c / "new.bin", {1, 2, 3});
  ochofix::LsYExtrae(c, "d.img", "1:BIG.DAT", "BIG.DAT", "BIG.DAT", kLargo);
  auto r = apoyo::Ejecuta({"insert", c / "d.img", "1", c / "new.bin"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("No implementado"), std::string::npos) << r.Errores;
  r = apoyo::Ejecuta({"rename", c / "d.img", "1:HELLO.BAS", "BYE.BAS"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_EQ(r.Errores, "sectorama: No implementado\n");
  EXPECT_EQ(apoyo::LeeFichero(c / "d.img"), base);
  r = apoyo::Ejecuta({"rm", c / "d.img", "1:BIG.DAT"});
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  r = apoyo::Ejecuta({"ls", c / "d.img"});
  EXPECT_EQ(r.Salida.find("BIG.DAT"), std::string::npos) << r.Salida;
  EXPECT_NE(r.Salida.find("HELLO.BAS"), std::string::npos) << r.Salida;
}

}  // namespace
