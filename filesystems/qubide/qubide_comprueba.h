#pragma once
// Consistency of a QubIDE volume: the map against the tree.
#include "core/comprobacion.h"

class TSis_QubIDE;

namespace qubide {
void CompruebaVolumen(TSis_QubIDE& S, THallazgos& H);
}
