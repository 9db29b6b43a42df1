#pragma once
// NEC PC-98 hard disks: an IPL boot sector in sector 0 and sixteen 32-byte partition
// entries from sector 1, each located by cylinder, head and sector in the image's own
// geometry and sectors. The file system follows from the entry's system byte.
#include "core/modelo.h"

class TPart_Pc98 : public TDisco {
 public:
  explicit TPart_Pc98(std::unique_ptr<TImagen> H);
  static bool Detecta(TImagen& H);
  static const CDisco Clase;

  void LeerProps(TLineas& S) override;
  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const TCallBack* CBack) override;
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                       const TCallBack* CBack) override;
};
