#pragma once
// The partition table of QL hard disks (QubIDE interface): up to 32 partitions listed
// in sector 0, which is also the header of the first volume. Media copied on a PC
// often hold every 16-bit word with its bytes exchanged; the scheme undoes that on
// every sector, so the file systems always see the order the QL wrote.
#include "core/modelo.h"

class TPart_QL : public TDisco {
 public:
  class TCallBack : public TCBParticion {
   public:
    using TCBParticion::TCBParticion;
  };

  explicit TPart_QL(std::unique_ptr<TImagen> H);
  static bool Detecta(TImagen& H);
  static const CDisco Clase;

  bool Flipando = false;

  void LeerProps(TLineas& S) override;
  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const ::TCallBack* CBack) override;
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                       const ::TCallBack* CBack) override;

 private:
  int64_t Absoluto(int64_t N, const ::TCallBack* CBack) const;
};
