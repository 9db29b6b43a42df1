#pragma once
// Blank Dragon DOS disks: the bitmap with its geometry record and an empty directory on
// track 20, and the copy of that track on track 16.
#include <string>

#include "core/creacion.h"

namespace dragon {
// 40 tracks of 18 sectors, Caras 1 or 2. Dragon DOS disks carry no label.
TImagenNueva CreaDisco(int Caras, const std::string& Etiqueta);
}  // namespace dragon
