#pragma once
// Whole-disk copies: a device into a raw image file ("Read disc") and an image onto a
// device ("Write disc"). Runs of 1 MiB through an aligned buffer; each run goes through
// the device's own error handling (Cancel / Retry / Ignore per failed sector). Progress
// counts bytes that reached the target: the final flush is part of the work, and
// 100% is told only once it has returned.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/modelo.h"
#include "hardware/bloques.h"

struct TAvanceCopia {
  // Called at most every 50 ms and once at the end: Hecho out of Total bytes.
  std::function<void(int64_t Hecho, int64_t Total)> Avance;
};

struct TInformeCopia {
  int64_t Bytes = 0;                       // bytes of the copy
  std::vector<TSectorIgnorado> Ignorados;  // the sectors the user chose to ignore
};

// Copies every sector of Disp into the host file Fichero (created where missing,
// written in place otherwise; a regular file is cut to the device's size once the
// copy is complete). Where Mapa is not empty, the map of what was read (ddrescue's
// map format: "+" read, "-" unreadable, "?" not reached) is written there, also when
// the copy stops half-way; with SoloConFallos only when a sector failed or the copy
// stopped (a complete clean copy needs none).
TInformeCopia LeeDisco(TImagen& Disp, const std::string& Fichero, const std::string& Mapa,
                       const TAvanceCopia& Av, bool SoloConFallos = false);

// Copies every sector of Origen onto Disp, which must have as many sectors or more
// and the same sector length ("Medio físico no compatible"); its sectors beyond the
// image stay as they were. With Verifica the device is read back afterwards and the
// first sector that differs is reported as an error.
TInformeCopia EscribeDisco(TImagen& Origen, TImagen& Disp, bool Verifica, const TAvanceCopia& Av);

// The lines of a ddrescue map for a copy of Total bytes in sectors of L bytes: Hecho
// bytes tried, of which the sectors Malos (sorted) failed; Terminado when complete.
std::string TextoMapa(int64_t Total, int64_t Hecho, uint32_t L, const std::vector<int64_t>& Malos);
