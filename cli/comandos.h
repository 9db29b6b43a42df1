#pragma once
// The commands on images, with their arguments parsed. Each returns the exit code (0,
// or 1 when some entry failed and was reported); errors that end the command are the
// model's exceptions, usage errors EUso.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// Reading (the image opened read-only).
int Info(const std::string& Img, bool Json);
int Ls(const std::string& Img, const std::vector<std::string>& Specs, bool Recursivo, bool Json);
int Extract(const std::string& Img, const std::vector<std::string>& Specs,
            const std::string& Destino);
int Cat(const std::string& Img, const std::vector<std::string>& Specs);

// Writing.
int Insert(const std::string& Img, const std::string& Spec,
           const std::vector<std::string>& Ficheros, bool Recursivo);
int Rm(const std::string& Img, const std::vector<std::string>& Specs, bool Recursivo);
int Mkdir(const std::string& Img, const std::string& Spec, const std::string& Nombre);
int Rename(const std::string& Img, const std::string& Spec, const std::string& Nuevo);

// ---------------------------------------------------------------- the program's own
// Commands built into the program only (cli/comprueba.cpp, crea.cpp, convierte.cpp,
// sondea.cpp). A usage error there throws EUsoOrden (exit 2).

struct EUsoOrden : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// check IMAGE[:N]: 0 when clean, 1 with findings.
int OrdenCheck(const std::string& Img, bool Json);

// create FORMAT IMAGE: Tamano as the user wrote it ("" for the format's own), Etiqueta ""
// for none, Contenedor raw, vhd (dynamic) or vhd-fixed.
int OrdenCreate(const std::string& Formato, const std::string& Img, const std::string& Tamano,
                const std::string& Etiqueta, const std::string& Contenedor, bool Sobreescribe);
// create --list: each format with the sizes it takes.
int ListaFormatos();

// convert IN OUT --to FORMAT
int OrdenConvert(const std::string& Entrada, const std::string& Salida, const std::string& Formato,
                 bool Sobreescribe);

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

// probe IMAGE
int OrdenProbe(const std::string& Img, bool Json);

// S as a JSON string (cli/main.cpp).
std::string JsonTexto(const std::string& S);

// Warnings from opening (a damaged volume opened read-only) go to standard error.
void AvisosEnStderr();
