#pragma once
// Detection that says why: every class of the edition's registries at each layer of an
// image (image class, scheme, file system of each partition) with its verdict, and for
// each refusal one line of reason. The verdicts are the probes' own (Detecta); the
// reasons come from a second look beside each probe and never change a verdict.
#include <string>
#include <vector>

struct TVeredicto {
  std::string Capa;  // "image", "scheme", "partition N"
  std::string Clase;
  bool Acepta = false;
  bool Elegida = false;  // the registry's choice: the first acceptance of the layer
  std::string Motivo;    // why not, for a refusal
};

std::vector<TVeredicto> Sondea(const std::string& Ruta);
