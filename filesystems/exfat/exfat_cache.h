#pragma once
// What the writing operations keep of a directory once they touched it: its content
// as on the medium, where it lies, and the names in use (as the volume folds them),
// so that a long run of inserts into one directory costs no rescans.
#include <string>
#include <unordered_set>
#include <vector>

#include "filesystems/exfat/sistema_exfat.h"

struct TSis_ExFAT::TDirCache {
  TArchivo* Dir = nullptr;
  std::vector<uint8_t> Bytes;
  TTramos Tramos;
  size_t Fin = 0;    // the end marker (entries from it on are all free)
  size_t Pista = 0;  // no unused entry lies below this one
  std::unordered_set<std::u16string> Nombres;

  uint8_t* E(size_t I) { return &Bytes[I * exf::kEntrada]; }
  size_t Capacidad() const { return Bytes.size() / exf::kEntrada; }
  // Unused: a deleted entry before the end marker (past it, everything is free).
  bool Libre(size_t I) const { return I >= Fin || !(Bytes[I * exf::kEntrada] & exf::kEnUso); }
};
