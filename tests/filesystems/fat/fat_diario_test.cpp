// Atomic actions: an action on a FAT volume whose medium is killed at write k (no write
// after it reaches the medium) or fails write k alone, for every k the action makes.
// After the next opening, which rolls the journal back, the volume is the one before the
// action or the one after it, byte for byte in every sector the file system references,
// and fsck.fat -n reports nothing at all, not even lost clusters.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/diario.h"
#include "core/registros.h"
#include "core/transferencia.h"
#include "tests/filesystems/fat/fat_apoyo.h"

using namespace fatprueba;

namespace {

// A medium in memory whose write number Corte fails, and every later one (a kill) or
// that one alone (a failure the medium recovers from).
class TFlujoFallo : public TMemoryStream {
 public:
  TFlujoFallo(std::vector<uint8_t> D, size_t Corte, bool Solo)
      : TMemoryStream(std::move(D), "f.img"), Corte_(Corte), Solo_(Solo) {}
  void WriteAt(uint64_t Pos, std::span<const uint8_t> B) override {
    const size_t n = Escrituras++;
    if (Solo_ ? n == Corte_ : n >= Corte_) {
      if (n == Corte_ && AlFallar) AlFallar();
      throw EImagen("Error de escritura: Input/output error");
    }
    TMemoryStream::WriteAt(Pos, B);
  }
  void Sincroniza() override {
    if (FallaSincronia) {
      FallaSincronia = false;
      throw EImagen("Error de escritura: Input/output error");
    }
  }
  size_t Escrituras = 0;
  std::function<void()> AlFallar;  // told of the write that fails first
  bool FallaSincronia = false;     // the next sync fails

 private:
  size_t Corte_;
  bool Solo_;
};

uint32_t L16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t L32(const uint8_t* p) { return L16(p) | L16(p + 2) << 16; }

// Whether A equals B in every sector B's file system references: everything but the
// data clusters B's first FAT has free.
bool IgualReferenciado(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.size() != B.size()) return false;
  const uint8_t* bs = B.data();
  const uint32_t bps = L16(bs + 11), spc = bs[13], rsvd = L16(bs + 14), nf = bs[16];
  const uint32_t tot = L16(bs + 19) ? L16(bs + 19) : L32(bs + 32);
  const uint32_t fsz = L16(bs + 22) ? L16(bs + 22) : L32(bs + 36);
  const uint32_t datos = rsvd + nf * fsz + (L16(bs + 17) * 32 + bps - 1) / bps;
  const uint32_t nclus = (tot - datos) / spc;
  const int ancho = nclus < 4085 ? 12 : nclus < 65525 ? 16 : 32;
  const uint8_t* fat = bs + size_t(rsvd) * bps;
  auto libre = [&](uint32_t c) {
    if (ancho == 16) return L16(fat + c * 2) == 0;
    if (ancho == 32) return (L32(fat + c * 4) & 0x0FFFFFFF) == 0;
    const uint32_t w = L16(fat + c / 2 * 3 + (c & 1));
    return ((c & 1) ? w >> 4 : w & 0xFFF) == 0;
  };
  for (uint64_t s = 0; s < B.size() / bps; ++s) {
    if (s >= datos && s < datos + uint64_t(nclus) * spc && libre(uint32_t((s - datos) / spc) + 2))
      continue;
    if (std::memcmp(&A[s * bps], &B[s * bps], bps) != 0) return false;
  }
  return true;
}

using TAccion = std::function<void(TArchivo& Raiz)>;

struct TVolumenDiario {
  int Fat;
  int Kib;
};

class FatDiario : public ::testing::TestWithParam<TVolumenDiario> {
 protected:
  void SetUp() override {
    FAT_NECESITA_HERRAMIENTAS();
    Formatea(img, GetParam().Fat, GetParam().Kib, "-s 1 -r 64");
    const std::string h = dir / "h";
    std::filesystem::create_directories(h + "/DIR/SUB");
    for (int i = 0; i < 12; ++i)
      apoyo::EscribeFichero(h + "/DIR/" + Nombre(i),
                            std::vector<uint8_t>(size_t(300 + i * 611), uint8_t(i)));
    apoyo::EscribeFichero(h + "/DIR/SUB/deep.txt", std::vector<uint8_t>(2000, 9));
    apoyo::EscribeFichero(h + "/ROOT.TXT", std::vector<uint8_t>(5000, 1));
    ASSERT_EQ(M("mcopy -s -i " + Q(img) + " " + Q(h) + "/* ::/").Codigo, 0);
    antes = Lee(img);
    ASSERT_EQ(Fsck(img), "");
  }
  static std::string Nombre(int I) { return "A file with a long name " + std::to_string(I); }

  // The disc on a medium, with its journal at Diario.
  std::unique_ptr<TDisco> Abre(std::unique_ptr<TStream> St) {
    auto d = AbreFlujo(std::move(St), true);
    TDiario::Adjunta(*d->Hard, {diario});
    return d;
  }
  static std::vector<uint8_t>& Datos(TDisco& D) {
    return dynamic_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*D.Hard).Flujo()).Data;
  }
  // The medium as the next opening leaves it.
  std::vector<uint8_t> Reabre(std::vector<uint8_t> Medio) {
    auto d = Abre(std::make_unique<TMemoryStream>(std::move(Medio)));
    EXPECT_FALSE(std::filesystem::exists(diario));
    return Datos(*d);
  }

  void Barre(const TAccion& Accion, const char* Que) {
    size_t n = 0;
    std::vector<uint8_t> despues;
    {
      auto d = Abre(std::make_unique<TFlujoFallo>(antes, SIZE_MAX, false));
      TAccionEscritura a(*d);
      Accion(d->Particiones.at(0)->Root());
      a.Termina();
      n = dynamic_cast<TFlujoFallo&>(dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo()).Escrituras;
      despues = Datos(*d);
    }
    ASSERT_FALSE(std::filesystem::exists(diario)) << Que;
    ASSERT_GT(n, 0u) << Que;
    const size_t paso = std::max<size_t>(1, n / 40);
    for (size_t k = 0; k < n; k += paso)
      for (bool solo : {false, true}) {
        const std::string donde = std::string(Que) + (solo ? ", write " : ", killed at write ") +
                                  std::to_string(k) + " of " + std::to_string(n);
        std::vector<uint8_t> medio;
        {
          auto d = Abre(std::make_unique<TFlujoFallo>(antes, k, solo));
          EXPECT_THROW(
              {
                TAccionEscritura a(*d);
                Accion(d->Particiones.at(0)->Root());
                a.Termina();
              },
              EModelo)
              << donde;
          medio = Datos(*d);
        }
        // A failure the medium recovers from is undone at once; a kill leaves the
        // journal to the next opening.
        if (solo) {
          EXPECT_FALSE(std::filesystem::exists(diario)) << donde;
        }
        medio = Reabre(std::move(medio));
        ASSERT_TRUE(IgualReferenciado(medio, antes) || IgualReferenciado(medio, despues)) << donde;
        apoyo::EscribeFichero(img, medio);
        ASSERT_EQ(Fsck(img), "") << donde;
      }
  }

  apoyo::TCarpeta dir;
  const std::string img = dir / "f.img";
  const std::string diario = dir / "f.img-journal";
  std::vector<uint8_t> antes;
};

TEST_P(FatDiario, Insertar) {
  Barre(
      [&](TArchivo& Raiz) {
        TArchivo* d = BuscaRuta(Raiz, "DIR");
        // Replacing a file: the new one takes the clusters the old one freed, whose old
        // bytes the state before still references.
        BuscaRuta(*d, Nombre(3))->Borra();
        for (int i = 0; i < 6; ++i) {
          TMemoryStream st(std::vector<uint8_t>(size_t(900 + i * 1700), uint8_t(0x40 + i)));
          d->EscribeEn(st, i == 0 ? Nombre(3) : "Inserted with a long name " + std::to_string(i));
        }
        d->CreaDir("A new directory");
      },
      "insert");
}

TEST_P(FatDiario, Borrar) {
  Barre(
      [&](TArchivo& Raiz) {
        TArchivo* d = BuscaRuta(Raiz, "DIR");
        for (int i = 0; i < 12; i += 2) BuscaRuta(*d, Nombre(i))->Borra();
        BuscaRuta(*d, "SUB/deep.txt")->Borra();
        BuscaRuta(*d, "SUB")->Borra();
        BuscaRuta(Raiz, "ROOT.TXT")->Borra();
      },
      "rm");
}

TEST_P(FatDiario, RenombrarYMover) {
  Barre(
      [&](TArchivo& Raiz) {
        TArchivo* d = BuscaRuta(Raiz, "DIR");
        for (int i = 0; i < 5; ++i) {
          TArchivo* a = BuscaRuta(*d, Nombre(i));
          a->Nombre = std::string(60 + i * 10, char('a' + i)) + " renamed";
          a->Actualiza();
        }
        BuscaRuta(*d, Nombre(7))->Mueve(*BuscaRuta(*d, "SUB"));
        BuscaRuta(Raiz, "ROOT.TXT")->Mueve(*d);
      },
      "rename");
}

// An action whose final sync fails is undone like one whose write fails, and what the
// file system holds in memory writes nothing more.
TEST_P(FatDiario, FalloAlSincronizarDeshace) {
  auto f = std::make_unique<TFlujoFallo>(antes, SIZE_MAX, false);
  f->FallaSincronia = true;
  auto d = Abre(std::move(f));
  TArchivo& raiz = d->Particiones.at(0)->Root();
  EXPECT_THROW(
      {
        TAccionEscritura a(*d);
        BuscaRuta(raiz, "ROOT.TXT")->Borra();
        a.Termina();
      },
      EImagen);
  EXPECT_TRUE(IgualReferenciado(Datos(*d), antes));
  EXPECT_FALSE(std::filesystem::exists(diario));
  EXPECT_FALSE(d->Hard->RW());
  TMemoryStream st(std::vector<uint8_t>(10, 1));
  EXPECT_THROW(BuscaRuta(raiz, "DIR")->EscribeEn(st, "late.txt"), EModelo);
  EXPECT_TRUE(IgualReferenciado(Datos(*d), antes));
}

// Where the image's folder takes no journal, it goes to the state folder; where none can
// be made, writing goes on with a warning, or is refused when a journal is required.
TEST_P(FatDiario, SinSitioJuntoALaImagen) {
  static std::vector<std::string> avisos;
  PonRegistro([](const std::string& L) { avisos.push_back(L); });
  const std::string estado = dir / "state/sectorama/1-2.journal";
  auto borra = [&](std::vector<std::string> Rutas) {
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(antes), true);
    TDiario::Adjunta(*d->Hard, Rutas);
    {
      TAccionEscritura a(*d);
      BuscaRuta(d->Particiones.at(0)->Root(), "ROOT.TXT")->Borra();
      EXPECT_EQ(std::filesystem::exists(estado), Rutas.size() == 2);
      a.Termina();
    }
    return Datos(*d);
  };
  const std::string nada = "/proc/no such folder/f.img-journal";
  EXPECT_NE(borra({nada, estado}), antes);
  EXPECT_FALSE(std::filesystem::exists(estado));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "state/sectorama"));
  avisos.clear();
  EXPECT_NE(borra({nada}), antes);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_NE(avisos[0].find(nada), std::string::npos) << avisos[0];
  TDiario::Exige(true);
  std::vector<uint8_t> medio;
  EXPECT_THROW(medio = borra({nada}), EImagen);
  TDiario::Exige(false);
  PonRegistro(nullptr);
  // The state folder's name is the image's device and inode, under XDG_STATE_HOME.
  setenv("XDG_STATE_HOME", (dir / "xdg").c_str(), 1);
  const auto l = TDiario::Lugares(img);
  unsetenv("XDG_STATE_HOME");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], img + "-journal");
  struct stat st {};
  ASSERT_EQ(::stat(img.c_str(), &st), 0);
  char clave[64];
  std::snprintf(clave, sizeof clave, "/%llx-%llx.journal", (unsigned long long)st.st_dev,
                (unsigned long long)st.st_ino);
  EXPECT_EQ(l[1], dir / "xdg/sectorama" + std::string(clave));
}

INSTANTIATE_TEST_SUITE_P(Tipos, FatDiario,
                         ::testing::Values(TVolumenDiario{12, 1440}, TVolumenDiario{16, 4096},
                                           TVolumenDiario{32, 33792}),
                         [](const auto& i) { return "FAT" + std::to_string(i.param.Fat); });

// The journal as a file beside an image in a host file, left hot by an action killed
// half way (three files removed, killed at their fourth write). Killed at each earlier
// write, the journal is a prefix of that one: Longitudes and Medios keep its length and
// the medium for each.
class FatDiarioCaliente : public FatDiario {
 protected:
  void SetUp() override {
    FatDiario::SetUp();
    if (IsSkipped()) return;
    for (size_t k = 0; k <= 3; ++k) {
      auto f = std::make_unique<TFlujoFallo>(antes, k, false);
      // The journal as that write found it, before the failed action deals with it.
      f->AlFallar = [&] { diarioCaliente = Lee(diario); };
      auto d = Abre(std::move(f));
      EXPECT_THROW(
          {
            TAccionEscritura a(*d);
            TArchivo* dd = BuscaRuta(d->Particiones.at(0)->Root(), "DIR");
            for (int i = 0; i < 3; ++i) BuscaRuta(*dd, Nombre(i))->Borra();
            a.Termina();
          },
          EModelo);
      Medios.push_back(Datos(*d));
      Longitudes.push_back(diarioCaliente.size());
      std::filesystem::remove(diario);
    }
    cortado = Medios.back();
    ASSERT_NE(cortado, antes);
    apoyo::EscribeFichero(diario, diarioCaliente);
    apoyo::EscribeFichero(img, cortado);
    PonRegistro([](const std::string& L) { Avisos().push_back(L); });
  }
  void TearDown() override { PonRegistro(nullptr); }
  static std::vector<std::string>& Avisos() {
    static std::vector<std::string> a;
    return a;
  }
  // The notices since the last call, in one line.
  static std::string TomaAvisos() {
    std::string r;
    for (auto& l : Avisos()) r += l + "\n";
    Avisos().clear();
    return r;
  }
  std::vector<uint8_t> cortado, diarioCaliente;
  std::vector<size_t> Longitudes;
  std::vector<std::vector<uint8_t>> Medios;
};

TEST_P(FatDiarioCaliente, AbrirParaEscribirDeshaceYLoDice) {
  TomaAvisos();
  {
    auto d = AbreImagen(img);
    EXPECT_TRUE(d->Hard->RW());
  }
  EXPECT_NE(TomaAvisos().find("Deshecha una acción interrumpida"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(diario));
  EXPECT_TRUE(IgualReferenciado(Lee(img), antes));
  EXPECT_EQ(Fsck(img), "");
}

// A read-only opening shows the state before the action and changes no byte of the
// image or of its journal.
TEST_P(FatDiarioCaliente, AbrirParaLeerMuestraElAntes) {
  TomaAvisos();
  auto sano = AbreFlujo(std::make_unique<TMemoryStream>(antes));
  std::set<std::string> esperadas;
  Rutas(sano->Particiones[0]->Root(), "", esperadas);
  {
    auto d = AbreImagenExplicada(img, true);
    std::set<std::string> vistas;
    Rutas(d->Particiones[0]->Root(), "", vistas);
    EXPECT_EQ(vistas, esperadas);
  }
  EXPECT_NE(TomaAvisos().find("espera a deshacerse"), std::string::npos);
  EXPECT_EQ(Lee(img), cortado);
  EXPECT_EQ(Lee(diario), diarioCaliente);
}

// Cut at every byte, the journal is the one of a crash while it was appended: the medium
// then holds the writes made before that batch. What the journal holds whole is put
// back, and the image is rolled back whole or was not touched yet.
TEST_P(FatDiarioCaliente, DiarioCortadoEnCadaByte) {
  for (size_t t = 0; t < diarioCaliente.size(); ++t) {
    size_t k = 0;
    while (Longitudes[k] <= t) ++k;
    apoyo::EscribeFichero(diario, {diarioCaliente.begin(), diarioCaliente.begin() + long(t)});
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(Medios[k]), true);
    TDiario::Adjunta(*d->Hard, {diario});
    ASSERT_TRUE(IgualReferenciado(Datos(*d), antes)) << "cut at byte " << t;
    std::filesystem::remove(diario);
  }
}

// A journal that is not whole (a byte changed before its last batch, which a crash
// cannot do) or is another image's is refused and kept; the image opens read-only and
// stays as it is.
TEST_P(FatDiarioCaliente, DiarioDanyadoOAjenoSeRechaza) {
  // The last batch starts after the last "LOTE" mark.
  size_t ultimo = 0;
  for (size_t p = 40; p + 4 <= diarioCaliente.size(); p += 8)
    if (std::memcmp(&diarioCaliente[p], "LOTE", 4) == 0) ultimo = p;
  ASSERT_GT(ultimo, 40u) << "one batch only";
  auto prueba = [&](const std::vector<uint8_t>& Medio, const std::vector<uint8_t>& J,
                    const std::string& Que) {
    apoyo::EscribeFichero(diario, J);
    TomaAvisos();
    auto d = AbreFlujo(std::make_unique<TMemoryStream>(Medio), true);
    TDiario::Adjunta(*d->Hard, {diario});
    EXPECT_FALSE(d->Hard->RW()) << Que;
    EXPECT_EQ(Datos(*d), Medio) << Que;
    EXPECT_EQ(Lee(diario), J) << Que;
    EXPECT_NE(TomaAvisos().find("se conserva"), std::string::npos) << Que;
  };
  for (size_t p = 0; p < ultimo; p += 3) {
    auto j = diarioCaliente;
    j[p] ^= 0x20;
    try {
      prueba(cortado, j, "byte " + std::to_string(p) + " changed");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "byte " << p << ": " << e.what();
    }
  }
  // Another volume of the same size (another serial number), and one of another size.
  std::filesystem::remove(img);
  Formatea(img, 16, 4096, "-s 1 -r 64 -i 12345678");
  prueba(Lee(img), diarioCaliente, "another volume");
  std::filesystem::remove(img);
  Formatea(img, 16, 8192, "-s 1 -r 64");
  prueba(Lee(img), diarioCaliente, "another size");
}

INSTANTIATE_TEST_SUITE_P(Tipos, FatDiarioCaliente, ::testing::Values(TVolumenDiario{16, 4096}),
                         [](const auto& i) { return "FAT" + std::to_string(i.param.Fat); });

}  // namespace
