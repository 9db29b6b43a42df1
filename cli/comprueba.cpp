// sectorama check: the consistency check of each file system of an image, read-only.
#include <iostream>

#include "cli/comandos.h"
#include "cli/comun.h"
#include "core/comprobacion.h"
#include "core/diario.h"
#include "core/modelo.h"
#include "core/transferencia.h"

namespace {

// Searches the property lines for "Sistema=" and returns what follows those 8 characters. An
// exception from LeerProps is swallowed: the lines gathered until then are still searched, and "?"
// is the answer when none matches, so the caller can finish its message either way.
std::string NombreSistema(TSistema& S) {
  TLineas l;
  try {
    S.LeerProps(l);
  } catch (const std::exception&) {
  }
  for (auto& x : l)
    if (x.rfind("Sistema=", 0) == 0) return x.substr(8);
  return "?";
}

// Passes on only the read-only and journal notices; other log lines are dropped here.
void AvisoEnStderr(const std::string& Linea) {
  if (EsAvisoSoloLectura(Linea) || EsAvisoDiario(Linea))
    std::cerr << "sectorama: " << Linea << "\n";
}

}  // namespace

void AvisosEnStderr() { PonRegistro(&AvisoEnStderr); }

int OrdenCheck(const std::string& Imagen, bool Json) {
  const TImagenParticion ip = LeeImagenParticion(Imagen);
  const int solo = ip.Particion;
  auto d = AbreImagenExplicada(ip.Imagen);
  // Called for its exception alone: a number the disc lacks ends the command before the "[" goes
  // out.
  if (solo > 0) Particion(*d, solo);  // says which numbers there are
  size_t hallados = 0;
  bool primero = true;
  if (Json) std::cout << "[";
  for (size_t p = 0; p < d->Particiones.size(); ++p) {
    const int numero = d->NumeroDe(p);
    if (solo > 0 && numero != solo) continue;
    TSistema& s = *d->Particiones[p];
    THallazgos h;
    // A partition without a check is reported on standard error, which keeps the JSON on standard
    // output well formed, and does not change the exit code.
    if (!s.Comprueba(h)) {
      std::cerr << "sectorama: " << numero << ": " << NombreSistema(s)
                << ": no check for this file system\n";
      continue;
    }
    hallados += h.size();
    for (const THallazgo& x : h) {
      if (Json) {
        std::cout << (primero ? "\n" : ",\n") << "{\"partition\":" << numero
                  << ",\"kind\":" << JsonTexto(x.Clase) << ",\"entry\":" << JsonTexto(x.Entrada)
                  << ",\"message\":" << JsonTexto(x.Texto) << ",\"sectors\":[";
        for (size_t i = 0; i < x.Sectores.size(); ++i) std::cout << (i ? "," : "") << x.Sectores[i];
        std::cout << "]}";
      } else {
        std::cout << numero << ":" << x.Entrada << ": " << x.Clase << ": " << x.Texto;
        if (!x.Sectores.empty()) {
          std::cout << " (sector";
          if (x.Sectores.size() > 1) std::cout << "s";
          for (size_t i = 0; i < x.Sectores.size(); ++i)
            std::cout << (i ? ", " : " ") << x.Sectores[i];
          std::cout << ")";
        }
        std::cout << "\n";
      }
      primero = false;
    }
  }
  // With no findings the closing bracket directly follows the opening one, giving "[]".
  if (Json) std::cout << (primero ? "]\n" : "\n]\n");
  return hallados ? 1 : 0;
}
