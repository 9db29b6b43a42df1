#pragma once
// Amiga hard disks: a rigid disk block ("RDSK") in one of the first 16 blocks and a
// chain of partition blocks ("PART"), each giving its partition in cylinders with the
// drive's heads and blocks per track. Partitions with a DOS\0 to DOS\5 type get the
// Amiga file system, which writes there as on a floppy.
#include <string>

#include "core/esquema.h"

class TPart_RDB : public TEsquemaSectores {
 public:
  explicit TPart_RDB(std::unique_ptr<TImagen> H);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TImagen& H);
  static bool Detecta(TImagen& H) { return Motivo(H).empty(); }
  static const CDisco Clase;

  static constexpr int kBuscar = 16;  // blocks where the rigid disk block may be
  static constexpr int kMaxParticiones = 128;

  int BloqueRDSK = -1;

  void LeerProps(TLineas& S) override;
  // The disk in 512-byte blocks, as the tables count.
  TVolumen Entero() const override;
};
