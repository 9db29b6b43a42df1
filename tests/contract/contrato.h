#pragma once
// One contract every file system keeps, run over a sample of each: a consistent tree,
// contents of the announced length, properties and host names for every entry, and,
// where the file system writes, a file inserted reads back and goes away again.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/modelo.h"

namespace contrato {

struct TMuestra {
  std::string Nombre;   // for messages
  std::string Edicion;  // "img", "img-ql", "img-ql-en"
  std::string Fichero;  // host file name the image is kept under (its extension counts)
  // The image's bytes; each check works on a fresh copy in a temporary folder.
  std::function<std::vector<uint8_t>()> Imagen;
  bool Escribible = false;  // the file systems of this sample insert and delete files
  // Bytes of the native header a file gets in front with ExtraerCab (0: none), and
  // whether the entry's Long counts them already (QDOS lengths do).
  int Cabecera = 0;
  bool LongConCabecera = false;
  // A name the file system refuses for a new entry (empty: every name is converted).
  std::string NombreIlegal;
};
// How a test report names a sample.
inline void PrintTo(const TMuestra& M, std::ostream* Os) { *Os << M.Nombre; }

void VerificaLectura(const TMuestra& M);
void VerificaEscritura(const TMuestra& M);
// What a writable file system refuses, each refusal with a message and without a byte
// of the image changed: deleting the root, renaming onto an existing name, an illegal
// name, any write through a read-only image, moving a directory into its own subtree.
void VerificaNegativas(const TMuestra& M);

// The file-system classes the sample's partitions open as, in its edition.
std::vector<const std::type_info*> SistemasDe(const TMuestra& M);

}  // namespace contrato
