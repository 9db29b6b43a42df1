// sectorama probe: every class of each layer with its verdict and, for a refusal, why.
#include <iostream>

#include "cli/comandos.h"
#include "core/sondeo.h"

int OrdenProbe(const std::string& Img, bool Json) {
  const auto v = Sondea(Img);
  if (Json) std::cout << "[";
  for (size_t i = 0; i < v.size(); ++i) {
    const TVeredicto& x = v[i];
    if (Json) {
      std::cout << (i ? ",\n" : "\n") << "{\"layer\":" << JsonTexto(x.Capa)
                << ",\"class\":" << JsonTexto(x.Clase)
                << ",\"accepts\":" << (x.Acepta ? "true" : "false")
                << ",\"chosen\":" << (x.Elegida ? "true" : "false")
                << ",\"reason\":" << (x.Acepta ? "null" : JsonTexto(x.Motivo))
                << ",\"failed\":" << (x.Fallo.empty() ? "null" : JsonTexto(x.Fallo)) << "}";
    } else {
      // A class that accepted and failed to open, or an unknown volume's look.
      const std::string fallo = x.Fallo.empty() ? ""
                                : x.Elegida     ? " (" + x.Fallo + ")"
                                                : ", but failed to open: " + x.Fallo;
      std::cout << x.Capa << ": " << x.Clase << ": "
                << (x.Elegida && x.Acepta ? "chosen"
                    : x.Elegida ? "chosen by the scheme (its probe refuses: " + x.Motivo + ")"
                    : x.Acepta  ? "accepts"
                                : "refuses: " + x.Motivo)
                << fallo << "\n";
    }
  }
  if (Json) std::cout << (v.empty() ? "]\n" : "\n]\n");
  return 0;
}
