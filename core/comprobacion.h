#pragma once
// What a consistency check of a file system finds: each problem with the entry and the
// sectors (partition-relative, in the volume's sectors) concerned.
#include <cstdint>
#include <string>
#include <vector>

struct THallazgo {
  std::string Clase;    // a stable key: "cross-link", "loop", "lost", ...
  std::string Entrada;  // the entry's path; empty for the volume itself
  std::string Texto;    // the problem, for people
  std::vector<int64_t> Sectores;
};
using THallazgos = std::vector<THallazgo>;

// The end of the warning a file system gives (through Registra) when damage makes it
// open read-only; the command line prints such warnings on standard error.
std::string ConAvisoSoloLectura(const std::string& Dano);
bool EsAvisoSoloLectura(const std::string& Linea);
