#pragma once
// Shared by the ext tests: volumes made by mke2fs from a host folder (e2fsprogs), opened
// through the registry.
#include <gtest/gtest.h>

#include <string>

#include "core/modelo.h"
#include "filesystems/ext/ext.h"
#include "tests/support/apoyo.h"

namespace extprueba {

// e2fsprogs lives in /sbin, which a user's PATH may lack.
inline const std::string kRuta = "PATH=\"$PATH:/sbin:/usr/sbin\" ";

inline bool HayE2fsprogs() {
  return apoyo::Shell(kRuta + "command -v mke2fs && " + kRuta + "command -v debugfs").Codigo == 0;
}
#define EXT_NECESITA_E2FSPROGS() \
  if (!extprueba::HayE2fsprogs()) GTEST_SKIP() << "e2fsprogs (mke2fs, debugfs) not installed"

inline std::string Q(const std::string& S) {
  std::string r = "'";
  for (char c : S) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// mke2fs of a new image of Mib mebibytes at Img from folder Dir (empty: none) with
// Opciones such as "-t ext4 -O 64bit"; the output on failure.
inline std::string Mke2fs(const std::string& Img, int Mib, const std::string& Opciones,
                          const std::string& Dir = "") {
  std::remove(Img.c_str());
  auto r = apoyo::Shell(kRuta + "mke2fs -q -F " + Opciones + (Dir.empty() ? "" : " -d " + Q(Dir)) +
                        " " + Q(Img) + " " + std::to_string(Mib) + "M 2>&1");
  return r.Codigo == 0 ? "" : r.Salida + r.Errores;
}

inline TSis_Ext* Ext(TDisco& D, size_t I = 0) {
  return dynamic_cast<TSis_Ext*>(D.Particiones.at(I).get());
}

inline std::vector<uint8_t> Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return m.Data;
}

}  // namespace extprueba
