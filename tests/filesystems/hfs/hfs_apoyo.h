#pragma once
// Shared by the HFS tests: volumes made by hformat and filled with hfsutils.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/apoyo.h"

namespace hfsprueba {

inline bool HayHfsutils() {
  return apoyo::Existe("hformat") && apoyo::Existe("hcopy") && apoyo::Existe("hmkdir");
}
#define HFS_NECESITA_HFSUTILS() \
  if (!hfsprueba::HayHfsutils()) GTEST_SKIP() << "hfsutils not installed"

inline std::string Q(const std::string& S) {
  std::string r = "'";
  for (char c : S) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// Runs hfsutils commands on one volume; each test has its own HOME, so the "current
// volume" hfsutils keeps there is never another test's.
inline apoyo::TSalidaProceso H(const apoyo::TCarpeta& C, const std::string& Linea) {
  return apoyo::Shell("cd " + Q(C.Ruta().string()) + " && HOME=" + Q(C.Ruta().string()) +
                      " TZ=UTC bash -c " + Q(Linea) + " 2>&1");
}

// A volume of Kib kibibytes at Img with hformat, mounted for the commands that follow.
inline void Formatea(const apoyo::TCarpeta& C, const std::string& Img, int Kib,
                     const std::string& Nombre = "Test") {
  auto r = H(C, "dd if=/dev/zero of=" + Q(Img) + " bs=1K count=" + std::to_string(Kib) +
                    " status=none && hformat -l " + Q(Nombre) + " " + Q(Img));
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
}

}  // namespace hfsprueba
