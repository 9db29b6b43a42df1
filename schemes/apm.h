#pragma once
// Macintosh disks and CDs: a driver descriptor in block 0 and a partition map of
// 512-byte entries from block 1. The scheme always presents 512-byte blocks, also over
// images of 2048-byte sectors, and is read-only. "Apple_HFS" and "Apple_HFSX" partitions get HFS
// or HFS Plus, as the volume holds.
#include <cstdint>

#include "core/modelo.h"

class TPart_APM : public TDisco {
 public:
  explicit TPart_APM(std::unique_ptr<TImagen> H);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TImagen& H);
  static bool Detecta(TImagen& H) { return Motivo(H).empty(); }
  static const CDisco Clase;

  static constexpr int kMaxEntradas = 64;

  void LeerProps(TLineas& S) override;
  // The disk in 512-byte blocks, as the map and the file systems here count, and
  // read-only.
  TVolumen Entero() const override;
};
