#pragma once
// The opening pipeline: a host file (or a stream, or a device name) to a scheme with
// its partitions' file systems and their trees.
#include <memory>
#include <string>

#include "core/modelo.h"

// Identifies the image class of host file S, opens it with Create2 and builds its
// scheme. Throws EImagen "No se puede abrir el fichero" when S cannot be read.
std::unique_ptr<TDisco> AbreImagen(const std::string& S);
// The same on a stream (tests and fuzzers): the image is read-only unless Rw is set.
std::unique_ptr<TDisco> AbreFlujo(std::unique_ptr<TStream> St, bool Rw = false);
// The same on a device name from the disk chooser.
std::unique_ptr<TDisco> AbreDispositivo(const std::string& S);
// The scheme of an image already built.
std::unique_ptr<TDisco> AbreEsquema(std::unique_ptr<TImagen> H);

// AbreImagen, whose "No se puede abrir el fichero" goes on with the file's path and the
// system's reason (no such file, permission denied, locked by another program).
// SoloLectura opens a host file for reading only, sharing it with every other program
// and taking no lock: a read-only file, or one another program holds for writing,
// still lists. Anything else (a device) opens as AbreImagen opens it.
std::unique_ptr<TDisco> AbreImagenExplicada(const std::string& Ruta, bool SoloLectura = false);
