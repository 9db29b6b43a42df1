/*
 * Puts a table of failing sectors in front of the real file access: each override asks Falla
 * first, so a failing request never reaches the base class or the file.
 */
#include "tests/support/dispositivo_falso.h"

#include <sstream>

bool TIm_Falso::Falla(std::map<int64_t, int>& F, int64_t N, int32_t C) {
  for (auto it = F.lower_bound(N); it != F.end() && it->first < N + C; ++it) {
    if (it->second == 0) continue;
    // Only single-sector tries use up the count; a longer run fails without changing it. A count
    // of 2 fails two single tries, then stays at 0 and passes, while the negative kSiempre is
    // never lowered.
    if (C == 1) {
      ++IntentosSueltos;
      if (it->second > 0) --it->second;
    }
    return true;
  }
  return false;
}

bool TIm_Falso::LeeCrudo(int64_t N, int32_t C, uint8_t* B) {
  return !Falla(FallosLectura, N, C) && TIm_HardWin::LeeCrudo(N, C, B);
}

bool TIm_Falso::LeeSector(int64_t N, uint8_t* B) {
  return !Falla(FallosLectura, N, 1) && TIm_HardWin::LeeSector(N, B);
}

bool TIm_Falso::EscribeCrudo(int64_t N, int32_t C, const uint8_t* B) {
  return !Falla(FallosEscritura, N, C) && TIm_HardWin::EscribeCrudo(N, C, B);
}

void PonFallos(TIm_Falso& D, const std::string& Fallos) {
  std::stringstream ss(Fallos);
  std::string t;
  while (std::getline(ss, t, ',')) {
    if (t.size() < 2) continue;
    auto& m = t[0] == 'w' ? D.FallosEscritura : D.FallosLectura;
    const size_t x = t.find('x');
    const int64_t s = std::stoll(t.substr(1, x == std::string::npos ? std::string::npos : x - 1));
    m[s] = x == std::string::npos ? TIm_Falso::kSiempre : std::stoi(t.substr(x + 1));
  }
}
