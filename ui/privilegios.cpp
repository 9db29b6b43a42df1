/*
 * Hands the question to the disk layer and keeps no result.
 */
#include "ui/privilegios.h"

#include "hardware/discos.h"

bool HayPrivilegios() { return HayPrivilegiosDisco(); }
