#pragma once
// Blank 1541 disks (D64): the BAM at 18/0 with every block free but track 18's first
// two, and an empty directory block at 18/1.
#include <string>

#include "core/creacion.h"

namespace c1541 {
// Pistas 35 or 40 (tracks 36 to 40 mapped in the BAM from byte 0xC0, as the common
// 40-track DOS extensions keep them). Etiqueta is "NAME,ID" as the drive's format
// command takes it: up to 16 characters and a 2-character ID.
TImagenNueva CreaDisco(int Pistas, const std::string& Etiqueta);
}  // namespace c1541
