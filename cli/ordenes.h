#pragma once
// Commands kept in their own files; each takes the arguments after its name and
// returns the exit code. A usage error throws EUsoOrden (exit 2).
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct EUsoOrden : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// check IMAGE[:N] [--json]: 0 when clean, 1 with findings.
int OrdenCheck(const std::vector<std::string>& Args);
// create FORMAT IMAGE [--size N] [--label L] [--overwrite] | create --list
int OrdenCreate(const std::vector<std::string>& Args, bool Sobreescribe);

// convert IN OUT [--to raw] [--overwrite]
int OrdenConvert(const std::vector<std::string>& Args, bool Sobreescribe);

// A new host file of Tamano bytes (a hole until written): an existing file only with
// Sobreescribe, a link never. Cierra flushes it to the disk; a failure throws EImagen.
class TFicheroNuevo {
 public:
  TFicheroNuevo(const std::string& Ruta, uint64_t Tamano, bool Sobreescribe);
  ~TFicheroNuevo();
  void Escribe(uint64_t Offset, std::span<const uint8_t> B);
  void Cierra();
  const std::string Ruta;

 private:
  [[noreturn]] void Falla();
  int Fd_ = -1;
};

// probe IMAGE [--json]
int OrdenProbe(const std::vector<std::string>& Args);

// The one IMAGE argument and --json; Uso is the usage error otherwise.
std::string ImagenYJson(const std::vector<std::string>& Args, bool& Json, const std::string& Uso);

// S as a JSON string (cli/main.cpp).
std::string JsonTexto(const std::string& S);

// Warnings from opening (a damaged volume opened read-only) go to standard error.
void AvisosEnStderr();
