#pragma once
// What every fuzz target does with a disc it managed to open: walk the whole tree,
// read every property list and every file, convert every name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/modelo.h"

namespace fuzz {
// Opens Data as an image file named Nombre through the whole pipeline in the edition,
// then walks it. Model exceptions are expected; anything else is a fault.
void AbreYRecorre(const uint8_t* Data, size_t Size, const std::string& Nombre,
                  const std::string& Edicion, const TOpciones& Op = {});
void Recorre(TDisco& D, const TOpciones& Op = {});
// The tree below Raiz, each file read up to 64 MiB: a sparse file may claim terabytes
// of zeros, and reading them all would say nothing new.
void RecorreAcotado(TArchivo& Raiz);
}  // namespace fuzz
