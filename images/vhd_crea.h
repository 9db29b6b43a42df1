#pragma once
// Blank images inside virtual hard-disk files: fixed (the sectors, then the footer) or
// dynamic (only the 2 MiB blocks that hold a non-zero byte are allocated).
#include <cstdint>

#include "core/creacion.h"

namespace vhd {

// The disk size (in bytes, a whole number of sectors) a VHD of at least Bytes holds:
// the cylinders, heads and sectors of its geometry multiplied, which is what readers
// take as its size. Exact when Bytes factors into a geometry.
uint64_t TamanoDisco(uint64_t Bytes);
// Img, whose size TamanoDisco gave (or less: the rest reads as zeros), as a VHD file.
TImagenNueva Envuelve(const TImagenNueva& Img, bool Dinamico);

}  // namespace vhd
