#pragma once
// The partition table of QL hard disks (QubIDE interface): up to 32 partitions listed
// in sector 0, which is also the header of the first volume. Media copied on a PC
// often hold every 16-bit word with its bytes exchanged; the scheme's volumes undo that
// on every sector, so the file systems always see the order the QL wrote.
#include "core/esquema.h"

class TPart_QL : public TEsquemaSectores {
 public:
  explicit TPart_QL(std::unique_ptr<TImagen> H);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TImagen& H);
  static bool Detecta(TImagen& H) { return Motivo(H).empty(); }
  static const CDisco Clase;

  bool Flipando = false;

  void LeerProps(TLineas& S) override;
  // The disk in 512-byte sectors, in the order the QL wrote.
  TVolumen Entero() const override;
};
