#include "hardware/instalacion.h"

#include "hardware/dispositivo_bloques.h"
#include "hardware/hardll.h"

void InstalaDispositivos() {
  if (!TIm_Hardware::FabricaLL) TIm_Hardware::FabricaLL = &CreaHardLL;
  if (!TIm_Hardware::FabricaWin) TIm_Hardware::FabricaWin = &CreaHardWin;
}
