#include "hardware/instalacion.h"

#include "hardware/hardll.h"
#include "hardware/hardwin.h"

void InstalaDispositivos() {
  if (!TIm_Hardware::FabricaLL) TIm_Hardware::FabricaLL = &CreaHardLL;
  if (!TIm_Hardware::FabricaWin) TIm_Hardware::FabricaWin = &CreaHardWin;
}
