#pragma once
// Blank Amiga floppies: the boot block's "DOS" and type, an empty root block in the
// middle of the disk and the bitmap block after it, as a format leaves them.
#include <string>

#include "core/creacion.h"

namespace amiga {
// 1760 blocks (880K) or 3520 (1760K, Hd); the fast file system or the old one.
TImagenNueva CreaADF(bool Hd, bool Rapido, const std::string& Etiqueta);
}  // namespace amiga
