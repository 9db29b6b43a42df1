// A device whose sectors fail: the Cancel / Retry / Ignore question is asked for the
// failing sector only, with its absolute number, and each answer does what it says.
#include <gtest/gtest.h>

#include <numeric>

#include "hardware/pregunta.h"
#include "tests/hardware/apoyo_loop.h"
#include "tests/support/apoyo.h"
#include "tests/support/dispositivo_falso.h"

namespace {

using apoyo::TCarpeta;

struct FDispositivoFalso : ::testing::Test {
  TCarpeta c;
  std::string f = c / "disco.img";
  std::vector<uint8_t> datos = Patron(8192 * 512, 0);  // 4 MiB: several runs
  std::vector<std::string> preguntas;
  std::vector<TRespuestaSector> respuestas;  // in order; Cancel when they run out
  void SetUp() override {
    apoyo::EscribeFichero(f, datos);
    TomaIgnorados();
  }
  TPreguntaSector Pregunta() {
    return [this](const std::string& T) {
      preguntas.push_back(T);
      if (respuestas.empty()) return TRespuestaSector::Cancelar;
      auto r = respuestas.front();
      respuestas.erase(respuestas.begin());
      return r;
    };
  }
};

TEST_F(FDispositivoFalso, LecturaCancelaReintentaIgnora) {
  TIm_Falso d(f);
  ASSERT_EQ(d.NSects(), 8192);
  ASSERT_TRUE(d.RW());
  d.FallosLectura = {{3000, 2}, {5000, TIm_Falso::kSiempre}};
  TConPregunta p(Pregunta());
  std::vector<uint8_t> b(8192 * 512);
  // Cancel: the sector's absolute number, and no question for any other sector.
  try {
    d.LeeSectores(2048, 4096, b);
    FAIL() << "no error";
  } catch (const EDisco& e) {
    EXPECT_STREQ(e.what(), "Error leyendo sector LBA 3000");
  }
  EXPECT_EQ(preguntas, std::vector<std::string>{"Error leyendo sector LBA 3000"});
  // Retry twice (the sector then reads), Ignore the one that never does.
  preguntas.clear();
  d.FallosLectura[3000] = 2;
  respuestas = {TRespuestaSector::Reintentar, TRespuestaSector::Reintentar,
                TRespuestaSector::Ignorar};
  d.LeeSectores(0, 8192, b);
  EXPECT_EQ(preguntas, (std::vector<std::string>{"Error leyendo sector LBA 3000",
                                                 "Error leyendo sector LBA 3000",
                                                 "Error leyendo sector LBA 5000"}));
  std::vector<uint8_t> esperado = datos;
  std::fill_n(esperado.begin() + 5000 * 512, 512, 0);  // the ignored sector reads as zeros
  EXPECT_TRUE(b == esperado);
  ASSERT_EQ(d.Ignorados.size(), 1u);
  EXPECT_EQ(d.Ignorados[0].LBA, 5000);
  EXPECT_FALSE(d.Ignorados[0].Escritura);
  EXPECT_EQ(TomaIgnorados().size(), 1u);
}

TEST_F(FDispositivoFalso, EscrituraIgnoradaDejaElSector) {
  TIm_Falso d(f);
  d.FallosEscritura = {{100, TIm_Falso::kSiempre}};
  TConPregunta p(Pregunta());
  std::vector<uint8_t> b(512 * 300, 0xEE);
  EXPECT_THROW(d.EscribeSectores(0, 300, b), EDisco);
  EXPECT_EQ(preguntas, std::vector<std::string>{"Error escribiendo sector LBA 100"});
  respuestas = {TRespuestaSector::Ignorar};
  d.EscribeSectores(0, 300, b);
  d.Vacia();
  auto f2 = apoyo::LeeFichero(f);
  for (int s : {0, 99, 101, 299}) EXPECT_EQ(f2[size_t(s) * 512 + 17], 0xEE) << s;
  EXPECT_TRUE(
      std::equal(f2.begin() + 100 * 512, f2.begin() + 101 * 512, datos.begin() + 100 * 512));
  ASSERT_EQ(d.Ignorados.size(), 1u);
  EXPECT_TRUE(d.Ignorados[0].Escritura);
}

TEST_F(FDispositivoFalso, PeticionesSinPreguntas) {
  TIm_Falso d(f);
  d.FallosLectura = {{8191, TIm_Falso::kSiempre}};
  TConPregunta p(Pregunta());
  std::vector<uint8_t> b(1024);
  d.LeeSectores(5, 0, b);  // nothing
  // Beyond the end: refused, not asked.
  EXPECT_THROW(d.LeeSectores(8191, 2, b), EImagen);
  EXPECT_THROW(d.LeeSectores(9000, 1, b), EImagen);
  EXPECT_THROW(d.EscribeSectores(8191, 2, b), EImagen);
  EXPECT_TRUE(preguntas.empty());
  // Without an answerer a failed sector is cancelled.
  PonPreguntaSector({});
  EXPECT_THROW(d.LeeSectores(8190, 2, b), EDisco);
}

}  // namespace
