#pragma once
// Consistency of a CP/M volume: the blocks of its files against each other, the
// directory and the volume's end, and gaps in their extents.
#include "core/comprobacion.h"

class TSis_CPM;

namespace cpm {
void CompruebaVolumen(TSis_CPM& S, THallazgos& H);
}
