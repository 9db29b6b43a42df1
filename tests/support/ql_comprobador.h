#pragma once
// A QubIDE volume checked straight from its bytes, with no help from the production
// code: walks the directory tree from the map and tells what a crash or a fault left
// behind.
#include <cstdint>
#include <string>
#include <vector>

namespace qlfix {

struct TInformeQubIDE {
  // Damage: a file number named by two entries (two entries on one chain), an entry
  // whose blocks the map does not give it (an entry on free blocks), a free count that
  // does not match the map.
  std::vector<std::string> Faltas;
  int Perdidos = 0;  // blocks taken by no entry (allowed after a crash)
  int Entradas = 0;  // used slots found
};

// V is the volume in QL byte order, from its header on.
TInformeQubIDE CompruebaQubIDE(const std::vector<uint8_t>& V);

}  // namespace qlfix
