#pragma once
// Consistency of a QubIDE volume: the map against the tree.
#include "core/comprobacion.h"

class TSis_QubIDE;

namespace qubide {
// Two blocks of the map at one place of a file's list (damage a write would spread).
struct TDoble {
  int Bloque, Otro;
  uint16_t Fichero, Indice;
};
std::vector<TDoble> BloquesDobles(const TSis_QubIDE& S);

void CompruebaVolumen(TSis_QubIDE& S, THallazgos& H);
}  // namespace qubide
