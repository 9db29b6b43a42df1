// sectorama check: the consistency check of each file system of an image, read-only.
#include <iostream>

#include "cli/ordenes.h"
#include "core/comprobacion.h"
#include "core/modelo.h"
#include "core/transferencia.h"

namespace {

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

void AvisoEnStderr(const std::string& Linea) {
  if (EsAvisoSoloLectura(Linea)) std::cerr << "sectorama: " << Linea << "\n";
}

}  // namespace

void AvisosEnStderr() { PonRegistro(&AvisoEnStderr); }

int OrdenCheck(const std::string& Imagen, bool Json) {
  std::string img = Imagen;
  // IMAGE:N names one partition; a host path may hold ':' itself.
  int solo = 0;
  const size_t dos = img.find_last_of(':');
  if (dos != std::string::npos && dos + 1 < img.size() && img.size() - dos <= 7 &&
      img.find_first_not_of("0123456789", dos + 1) == std::string::npos) {
    solo = std::stoi(img.substr(dos + 1));
    img.resize(dos);
    if (solo < 1) throw EUsoOrden("partitions count from 1");
  }
  auto d = AbreImagenExplicada(img);
  if (solo > 0 && size_t(solo) > d->Particiones.size())
    throw EModelo("no partition " + std::to_string(solo) + " (the disc has " +
                  std::to_string(d->Particiones.size()) + ")");
  size_t hallados = 0;
  bool primero = true;
  if (Json) std::cout << "[";
  for (size_t p = 0; p < d->Particiones.size(); ++p) {
    if (solo > 0 && p + 1 != size_t(solo)) continue;
    TSistema& s = *d->Particiones[p];
    THallazgos h;
    if (!Comprueba(s, h)) {
      std::cerr << "sectorama: " << (p + 1) << ": " << NombreSistema(s)
                << ": no check for this file system\n";
      continue;
    }
    hallados += h.size();
    for (const THallazgo& x : h) {
      if (Json) {
        std::cout << (primero ? "\n" : ",\n") << "{\"partition\":" << (p + 1)
                  << ",\"kind\":" << JsonTexto(x.Clase) << ",\"entry\":" << JsonTexto(x.Entrada)
                  << ",\"message\":" << JsonTexto(x.Texto) << ",\"sectors\":[";
        for (size_t i = 0; i < x.Sectores.size(); ++i) std::cout << (i ? "," : "") << x.Sectores[i];
        std::cout << "]}";
      } else {
        std::cout << (p + 1) << ":" << x.Entrada << ": " << x.Clase << ": " << x.Texto;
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
  if (Json) std::cout << (primero ? "]\n" : "\n]\n");
  return hallados ? 1 : 0;
}
