#pragma once
// NEC PC-98 hard disks: an IPL boot sector in sector 0 and sixteen 32-byte partition
// entries from sector 1, each located by cylinder, head and sector in the image's own
// geometry and sectors. The file system follows from the entry's system byte.
#include "core/esquema.h"

class TPart_Pc98 : public TEsquemaSectores {
 public:
  explicit TPart_Pc98(std::unique_ptr<TImagen> H);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TImagen& H);
  static bool Detecta(TImagen& H) { return Motivo(H).empty(); }
  static const CDisco Clase;

  void LeerProps(TLineas& S) override;
};
