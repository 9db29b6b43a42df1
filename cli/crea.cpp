// sectorama create: blank images.
#include "cli/ordenes.h"

int OrdenCreate(const std::vector<std::string>&, bool) { throw EUsoOrden("create: not yet"); }
