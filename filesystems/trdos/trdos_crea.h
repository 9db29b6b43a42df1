#pragma once
// Blank TR-DOS disks: an empty catalogue and the system sector, as the Beta Disk's
// FORMAT leaves them.
#include <string>

#include "core/creacion.h"

namespace trdos {
// Pistas 80 or 40, two sides; the label up to 8 characters.
TImagenNueva CreaDisco(int Pistas, const std::string& Etiqueta);
}  // namespace trdos
