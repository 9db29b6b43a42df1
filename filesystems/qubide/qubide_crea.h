#pragma once
// Blank QubIDE volumes: the volume header (which is also the QL partition table of a
// disk holding this one volume), the block map and an empty root directory.
#include <string>

#include "core/creacion.h"

namespace qubide {
// Bytes (a multiple of 512); Intercambiado gives every 16-bit word exchanged, as PC
// copies of QL disks hold them.
TImagenNueva CreaVolumen(uint64_t Bytes, bool Intercambiado, const std::string& Etiqueta);
}  // namespace qubide
