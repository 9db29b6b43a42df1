// Built into sectorama_falso, the command line with a stand-in device: the name
// "falso" opens the host file $SECTORAMA_FALSO as a device whose sectors fail as
// $SECTORAMA_FALLOS says (see PonFallos). Every other name is a real device.
#include <cstdlib>

#include "tests/support/dispositivo_falso.h"

namespace {
const bool g_instalado = [] {
  TIm_Hardware::FabricaWin = [](const std::string& P) -> std::unique_ptr<TImagen> {
    if (P != "/dev/falso") return CreaHardWin(P);
    const char* f = std::getenv("SECTORAMA_FALSO");
    const char* e = std::getenv("SECTORAMA_FALLOS");
    auto d = std::make_unique<TIm_Falso>(f ? f : "");
    PonFallos(*d, e ? e : "");
    return d;
  };
  return true;
}();
}  // namespace
