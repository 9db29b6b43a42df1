#pragma once
// A host file standing in for a block device, failing chosen sectors on read and on
// write: each failing sector fails a given number of single-sector tries (or always),
// and any run of sectors that holds a failing one fails as a whole, as a real disk
// does.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hardware/dispositivo_bloques.h"

class TIm_Falso : public TIm_HardWin {
 public:
  explicit TIm_Falso(const std::string& Fichero)
      : TIm_HardWin(Fichero, TAperturaDispositivo::Normal, true) {}
  static constexpr int kSiempre = -1;
  std::map<int64_t, int> FallosLectura, FallosEscritura;  // sector -> tries that fail
  int IntentosSueltos = 0;                                // single-sector tries of failing sectors
  // Another geometry, as a device of other sectors would report.
  void PonGeometria(int32_t LSector, int64_t NSects) {
    Geo_.LSector = LSector;
    Geo_.NSects = NSects;
  }

 protected:
  bool LeeCrudo(int64_t N, int32_t C, uint8_t* B) override;
  bool LeeSector(int64_t N, uint8_t* B) override;
  bool EscribeCrudo(int64_t N, int32_t C, const uint8_t* B) override;

 private:
  bool Falla(std::map<int64_t, int>& F, int64_t N, int32_t C);
};

// Fallos: "r5,r7x2,w9": read of sector 5 always fails, read of 7 fails twice, write
// of 9 always fails.
void PonFallos(TIm_Falso& D, const std::string& Fallos);
