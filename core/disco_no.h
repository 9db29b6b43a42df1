#pragma once
// The null partition scheme: the whole image as one partition. Accepts every image.
#include "core/esquema.h"

class TPart_No : public TEsquemaSectores {
 public:
  explicit TPart_No(std::unique_ptr<TImagen> H);
  static bool Detecta(TImagen&) { return true; }
  static const CDisco Clase;

  void LeerProps(TLineas& S) override;
};
