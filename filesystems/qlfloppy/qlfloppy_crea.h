#pragma once
// Blank QL floppies, as the QL's FORMAT leaves them: the header and block map in the
// first block(s), an empty directory in the next, every other block free, and logical
// sectors spread over both sides by the header's translation table.
#include <string>

#include "core/creacion.h"

namespace qlfloppy {
// Double density (720K, "QL5A") or high density (1440K, "QL5B"); the medium name up
// to 10 characters.
TImagenNueva CreaDisco(bool HD, const std::string& Etiqueta);
}  // namespace qlfloppy
