#pragma once
// Blank CP/M discs of the CPC, PCW and +3 in CPC emulator files (DSK or Extended DSK):
// every sector formatted with 0xE5, which is an empty directory, and the disk
// specification in the first sector but on CPC data discs (as dskform lays them out).
#include <string>

#include "core/creacion.h"

namespace cpm {

enum class TDiscoCPM { CpcDatos, CpcSistema, Pcw180, Pcw720, Plus3 };

TImagenNueva CreaDisco(TDiscoCPM Tipo, bool Extendida, const std::string& Etiqueta);
// The file's size for that disc.
uint64_t TamanoDisco(TDiscoCPM Tipo, bool Extendida);

}  // namespace cpm
