// D64 images written by cc1541 at test time, read beside cc1541's own listing: names
// in both character sets as cc1541 shows them, the raw name bytes, the exact lengths
// and bytes of every file, and the host names an extraction gives.
#include "filesystems/c1541/c1541.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "tests/support/apoyo.h"

namespace {

using apoyo::Cita;

std::vector<uint8_t> Datos(size_t N, uint8_t S) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(S + i * 13);
  return d;
}

// The names cc1541 lists with -U Juego (1 upper-case set, 2 lower-case set), each with
// its type in capitals, in directory order.
std::vector<std::string> SegunCc1541(const std::string& Img, int Juego) {
  auto r = apoyo::Shell("cc1541 -U " + std::to_string(Juego) + " " + Cita(Img));
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  std::vector<std::string> v;
  const std::regex l(R"re(^\d+\s+"([^"]*)"\S*\s+(\w{3})\s*$)re");
  std::istringstream in(r.Salida);
  for (std::string s; std::getline(in, s);) {
    std::smatch x;
    if (!std::regex_match(s, x, l)) continue;
    std::string tipo = x[2];
    for (char& c : tipo) c = char(std::toupper(static_cast<unsigned char>(c)));
    v.push_back(x[1].str() + " " + tipo);
  }
  return v;
}

std::string Propiedad(TArchivo& A, const std::string& Clave) {
  TLineas l;
  A.LeerProps(l);
  for (auto& s : l)
    if (s.rfind(Clave + "=", 0) == 0) return s.substr(Clave.size() + 1);
  return "?";
}

TEST(C64Cc1541, NombresLargosYBytesComoCc1541) {
  if (!apoyo::Existe("cc1541")) GTEST_SKIP() << "cc1541 not installed";
  TEdicionTemporal g(EdicionImg());
  apoyo::TCarpeta t;
  struct Fichero {
    const char* Nombre;  // as cc1541 takes it: ASCII, '#xx' for any PETSCII byte
    const char* Tipo;
    size_t Largo;
    const char* Host;  // the extracted name
  } ficheros[] = {
      {"MAIN", "PRG", 19, "MAIN.PRG"},               // shifted capitals, 0xC1-0xDA
      {"hello", "PRG", 254, "hello.PRG"},            // one full block
      {"Mixed Case", "SEQ", 255, "Mixed Case.SEQ"},  // a second block of one byte
      {"pound#5c#5e", "USR", 1000, "pound£↑.USR"},
      {"art#a0x", "PRG", 5, "art.PRG"},  // an inner 0xA0 ends the name
  };
  std::string orden = "cc1541 -q -n disk";
  for (auto& f : ficheros) {
    const std::string host = t / (std::string(f.Tipo) + f.Nombre);
    apoyo::EscribeFichero(host, Datos(f.Largo, uint8_t(f.Largo)));
    orden += std::string(" -T ") + f.Tipo + " -f " + Cita(f.Nombre) + " -w " + Cita(host);
  }
  const std::string img = t / "d.d64";
  auto r = apoyo::Shell(orden + " " + Cita(img) + " 2>&1");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;

  const auto minusculas = SegunCc1541(img, 2), mayusculas = SegunCc1541(img, 1);
  ASSERT_EQ(minusculas.size(), std::size(ficheros)) << "cc1541 listing not understood";
  EXPECT_EQ(minusculas[0], "MAIN PRG");
  EXPECT_EQ(mayusculas[0], "\u2572\u2660\u256E\u2571 PRG");  // the same bytes as graphics
  const auto bytes = apoyo::LeeFichero(img);
  {
    auto d = AbreImagen(img);
    auto* s = dynamic_cast<TSis_C64*>(d->Particiones.at(0).get());
    ASSERT_TRUE(s);
    ASSERT_EQ(s->Root().Hijos.size(), std::size(ficheros));
    for (size_t i = 0; i < std::size(ficheros); ++i) {
      TArchivo& a = *s->Root().Hijos[i];
      SCOPED_TRACE(a.Nombre);
      EXPECT_EQ(a.Nombre, minusculas[i]);
      EXPECT_EQ(Propiedad(a, "Nombre en mayúsculas") + " " + a.Nombre.substr(a.Nombre.size() - 3),
                mayusculas[i]);
      EXPECT_EQ(a.Long, int64_t(ficheros[i].Largo));
      EXPECT_EQ(a.NombreWin(), ficheros[i].Host);
      // The raw bytes, padding and all, as the directory entry holds them.
      const size_t e = size_t(TSis_C64::SectorDe(18, 1)) * 256 + i * 32 + 5;
      std::string hex;
      for (size_t k = 0; k < 16; ++k) {
        char b[4];
        std::snprintf(b, sizeof b, k ? " %02X" : "%02X", bytes[e + k]);
        hex += b;
      }
      EXPECT_EQ(Propiedad(a, "Nombre PETSCII"), hex);
    }
  }

  // Through the command line: ls, cat and extract agree on every length and byte.
  r = apoyo::Ejecuta({"ls", "--json", img});
  EXPECT_NE(r.Salida.find("\"path\":\"Mixed Case SEQ\",\"name\":\"Mixed Case SEQ\","
                          "\"type\":\"file\",\"size\":255,"),
            std::string::npos)
      << r.Salida;
  r = apoyo::Ejecuta({"extract", img, "1", t / "out"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  for (auto& f : ficheros) {
    SCOPED_TRACE(f.Host);
    const auto esperado = Datos(f.Largo, uint8_t(f.Largo));
    EXPECT_EQ(apoyo::LeeFichero(t / (std::string("out/") + f.Host)), esperado);
  }
  r = apoyo::Ejecuta({"cat", img, "1:MAIN PRG"});
  EXPECT_EQ(std::vector<uint8_t>(r.Salida.begin(), r.Salida.end()), Datos(19, 19)) << r.Errores;
}

}  // namespace
