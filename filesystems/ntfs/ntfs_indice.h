#pragma once
// The entries of a directory index node ($I30): the index root's value or an index
// block, each from its index header on.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ntfs {

struct TEntradaIndice {
  uint64_t Ref = 0;     // MFT reference of the entry's file
  uint8_t Espacio = 0;  // the name's namespace: 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
  std::string Nombre;   // UTF-8
};

constexpr uint8_t kEspacioDOS = 2;

// Appends the entries of the node whose index header starts at Cabecera within Nodo,
// in storage order, up to the entry flagged last (that one carries no name). Throws
// ESistema for an entry of length 0, one that runs past the node, or a key that does
// not fit its entry.
void LeeEntradas(std::span<const uint8_t> Nodo, size_t Cabecera, std::vector<TEntradaIndice>& R);

}  // namespace ntfs
