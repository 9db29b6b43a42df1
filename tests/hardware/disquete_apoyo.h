#pragma once
// Floppy disks for the virtual controller: Extended DSK files made here, each sector's
// data telling its cylinder, head and sector, attached as drive A: or B:.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/edicion.h"
#include "editions/ediciones.h"
#include "hardware/fdc_virtual.h"
#include "hardware/hardll.h"
#include "tests/support/apoyo.h"

namespace disquete {

struct TGeometria {
  int C = 80, H = 2, S = 9, N = 2;
  uint8_t Velocidad = 1, Modo = 2;  // Extended DSK bytes: double density, MFM
  int PrimerR = 1;
};

// Byte k of sector (c, h, r): c, h, r, then k's low byte.
inline uint8_t Patron(int C, int H, int R, size_t K) {
  return K == 0 ? uint8_t(C) : K == 1 ? uint8_t(H) : K == 2 ? uint8_t(R) : uint8_t(K);
}

inline fdc::TDiscoVirtual Disco(const TGeometria& G) {
  fdc::TDiscoVirtual d;
  for (int c = 0; c < G.C; ++c)
    for (int h = 0; h < G.H; ++h) {
      fdc::TPistaVirtual& p = d.CreaPista(c, h);
      p.Velocidad = G.Velocidad;
      p.Modo = G.Modo;
      p.N = uint8_t(G.N);
      for (int s = 0; s < G.S; ++s) {
        fdc::TSectorVirtual v;
        const int r = G.PrimerR + s;
        v.Id = {uint8_t(c), uint8_t(h), uint8_t(r), uint8_t(G.N)};
        v.Datos.resize(size_t(128) << G.N);
        for (size_t k = 0; k < v.Datos.size(); ++k) v.Datos[k] = Patron(c, h, r, k);
        p.Sectores.push_back(std::move(v));
      }
    }
  return d;
}

// Attaches D as drive Unidad for the life of the object, with FMTActual at its start
// value and the version check made; detaches (writing back) at the end.
class TUnidad {
 public:
  TUnidad(const fdc::TDiscoVirtual& D, int Unidad = 0, const std::string& Nombre = "a.dsk")
      : Ruta(Carpeta / Nombre) {
    apoyo::EscribeFichero(Ruta, D.Lugar.empty() ? std::vector<uint8_t>{} : D.Serializa());
    fdc::AdjuntaVirtual(Unidad, Ruta);
    fdc::Comprueba();
    FMTActual = kFMTInicial;
  }
  ~TUnidad() {
    fdc::SueltaVirtuales();
    FMTActual = kFMTInicial;
  }
  // The disk as its file holds it now.
  fdc::TDiscoVirtual Relee() {
    fdc::SueltaVirtuales();
    auto f = TFileStream::Abre(Ruta, TModoFichero::LecturaCompartida);
    fdc::TDiscoVirtual d = fdc::TDiscoVirtual::Lee(*f);
    fdc::AdjuntaVirtual(0, Ruta);
    fdc::Comprueba();
    return d;
  }
  apoyo::TCarpeta Carpeta;
  std::string Ruta;
};

}  // namespace disquete
