#pragma once
// A loop device over a host file for the length of a test (losetup, as root).
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/apoyo.h"

// Bytes that differ from sector to sector, so a misplaced sector shows.
inline std::vector<uint8_t> Patron(size_t N, uint8_t Semilla) {
  std::vector<uint8_t> v(N);
  for (size_t i = 0; i < N; ++i) v[i] = uint8_t(i * 31 + Semilla + i / 511);
  return v;
}

class TLoop {
 public:
  // Sector: the device's logical sector length (2048 stands for an optical drive).
  explicit TLoop(const std::string& Fichero, bool SoloLectura = false, int Sector = 512) {
    auto r = apoyo::Shell(std::string("losetup -f --show ") + (SoloLectura ? "-r " : "") + "-b " +
                          std::to_string(Sector) + " '" + Fichero + "' 2>&1");
    if (r.Codigo == 0 && r.Salida.starts_with("/dev/")) {
      Dev = r.Salida.substr(0, r.Salida.find('\n'));
    } else {
      Motivo = "loop devices are not available here (losetup: " + r.Salida + ")";
    }
  }
  ~TLoop() {
    if (!Dev.empty()) apoyo::Shell("losetup -d " + Dev);
  }
  TLoop(const TLoop&) = delete;
  TLoop& operator=(const TLoop&) = delete;
  bool Ok() const { return !Dev.empty(); }
  std::string Nombre() const { return Dev.substr(5); }  // "loop3"
  std::string Dev;                                      // "/dev/loop3"
  std::string Motivo;                                   // why there is none
};

#define LOOP_O_SALTA(L) \
  if (!(L).Ok()) GTEST_SKIP() << (L).Motivo
