#pragma once
// What the tests of the 8-bit formats share: a file's content and a call's message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/modelo.h"
#include "tests/support/apoyo.h"

namespace ochofix {

inline std::vector<uint8_t> Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return m.Data;
}

// The message of the model exception F raises; "-" when it raises none.
inline std::string Error(const std::function<void()>& F) {
  try {
    F();
  } catch (const EModelo& e) {
    return e.what();
  }
  return "-";
}

// The command line on image file Img: `ls` names Listado; `extract Img Spec` into a
// fresh folder gives the host file Fichero with Datos.
inline void LsYExtrae(const apoyo::TCarpeta& C, const std::string& Img, const std::string& Spec,
                      const std::string& Listado, const std::string& Fichero,
                      const std::vector<uint8_t>& Datos) {
  auto r = apoyo::Ejecuta({"ls", C / Img});
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_NE(r.Salida.find(Listado), std::string::npos) << r.Salida;
  std::filesystem::create_directories(C / "out");
  r = apoyo::Ejecuta({"extract", C / Img, Spec, C / "out"});
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(apoyo::LeeFichero(C / ("out/" + Fichero)), Datos);
}

}  // namespace ochofix
