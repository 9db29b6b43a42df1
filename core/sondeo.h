#pragma once
// Detection that says why: every class of the edition's registries at each layer of an
// image (image class, scheme, file system of each partition) with its verdict, and for
// each refusal one line of reason: the reason a class's descriptor gives (Motivo), whose
// being empty is the class's probe, so verdict and reason always agree.
#include <string>
#include <vector>

struct TVeredicto {
  std::string Capa;  // "image", "scheme", "partition N"
  std::string Clase;
  bool Acepta = false;
  bool Elegida = false;  // the registry's choice: the first acceptance of the layer
  std::string Motivo;    // why not, for a refusal
  // For a class that accepted and then failed to open, why it failed; for the null
  // file system chosen, what the volume looks like ("ext2/3/4: not read by this build").
  std::string Fallo;
};

std::vector<TVeredicto> Sondea(const std::string& Ruta);
