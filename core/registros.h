#pragma once
// The opening pipeline: a host file (or a stream, or a device name) to a scheme with
// its partitions' file systems and their trees.
#include <memory>
#include <string>

#include "core/modelo.h"

// What to open and how: a host file, a /dev path or a device name (Ruta), or a stream
// (Flujo); for reading only or not; an image class or a scheme chosen by hand instead
// of identified.
struct TApertura {
  std::string Ruta;
  std::unique_ptr<TStream> Flujo;  // instead of Ruta (tests, fuzzers, probes)
  // Ruta is a device name from the disk chooser ("sdb", "FdRaw0").
  bool Dispositivo = false;
  // A host file is read with a stream shared with every other program and no lock, so
  // a read-only file, or one another program holds for writing, still opens; a stream
  // or device is opened read-only. Otherwise a host file is opened for writing where it
  // can be (Create2), excluding other writers.
  bool SoloLectura = false;
  // Chosen by hand (the opening dialog): a container its own probe refuses opens
  // read-only, as its structures may be misread.
  const CIm_Virtual* Clase = nullptr;
  const CDisco* Esquema = nullptr;
  // "No se puede abrir el fichero" goes on with the path and the system's reason (no
  // such file, permission denied, locked by another program).
  bool Explica = true;
};

// The one opening: the image (identified, or the class chosen), then its scheme
// (identified, or the one chosen), which builds its partitions' file systems.
std::unique_ptr<TDisco> Abre(TApertura Op);

// Shorthands for Abre, as most callers open.
// A host file or device path, without the reason in the message.
std::unique_ptr<TDisco> AbreImagen(const std::string& S);
// A stream (tests and fuzzers): read-only unless Rw is set.
std::unique_ptr<TDisco> AbreFlujo(std::unique_ptr<TStream> St, bool Rw = false);
// A device name from the disk chooser.
std::unique_ptr<TDisco> AbreDispositivo(const std::string& S);
// A host file or device path with the reason in the message.
std::unique_ptr<TDisco> AbreImagenExplicada(const std::string& Ruta, bool SoloLectura = false);
// The scheme of an image already built.
std::unique_ptr<TDisco> AbreEsquema(std::unique_ptr<TImagen> H);
