#pragma once
// Whether raw access to physical disks is possible: the first whole disk opens for
// reading and writing (the handle is closed at once).
bool HayPrivilegios();
