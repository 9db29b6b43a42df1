#pragma once
// Blank FAT volumes: the standard floppy BPBs, and volumes of any size whose type and
// cluster size are chosen as the common formatting tools choose them (or forced).
#include <optional>
#include <string>

#include "core/creacion.h"
#include "filesystems/fat/fat_arranque.h"

namespace fat {

// A floppy of Kib kibibytes (160, 180, 320, 360, 720, 1200, 1440, 2880).
TImagenNueva CreaDisquete(int Kib, const std::string& Etiqueta);
// A volume of Bytes bytes; the type by size unless given.
TImagenNueva CreaVolumen(uint64_t Bytes, std::optional<TFat> Tipo, const std::string& Etiqueta);
// A disk with an MBR whose one partition (from sector 2048) holds such a volume.
TImagenNueva CreaDiscoMBR(uint64_t Bytes, std::optional<TFat> Tipo, const std::string& Etiqueta);
// A disk with a GPT whose one basic-data partition (from sector 2048 to the last usable
// one) holds such a volume.
TImagenNueva CreaDiscoGPT(uint64_t Bytes, std::optional<TFat> Tipo, const std::string& Etiqueta);

}  // namespace fat
