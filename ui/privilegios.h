#pragma once
// Whether raw access to physical disks is possible: the first whole disk opens for
// reading and writing (the handle is closed at once).
bool HayPrivilegios();
// The probe the main window runs at start (tests put a quiet one in its place: the
// probe opens a real disk).
inline bool (*SondaPrivilegios)() = &HayPrivilegios;
