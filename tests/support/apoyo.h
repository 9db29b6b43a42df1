#pragma once
// Helpers shared by the tests: a private temporary folder, host files, images in
// memory and running the command-line tool.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace apoyo {

// A fresh folder removed with everything in it when the object goes.
class TCarpeta {
 public:
  TCarpeta();
  ~TCarpeta();
  const std::filesystem::path& Ruta() const { return Ruta_; }
  std::string operator/(const std::string& Nombre) const { return (Ruta_ / Nombre).string(); }

 private:
  std::filesystem::path Ruta_;
};

void EscribeFichero(const std::string& Ruta, const std::vector<uint8_t>& Datos);
std::vector<uint8_t> LeeFichero(const std::string& Ruta);

struct TSalidaProceso {
  int Codigo = -1;
  std::string Salida;  // standard output
  std::string Errores;
};
// Runs the command-line tool with Args (no shell involved).
TSalidaProceso Ejecuta(const std::vector<std::string>& Args);
// Runs a shell command line (for peer tools); returns its exit code and output.
TSalidaProceso Shell(const std::string& Linea);
// S quoted for a shell command line.
std::string Cita(const std::string& S);
// True when a program is on PATH.
bool Existe(const std::string& Programa);

}  // namespace apoyo
