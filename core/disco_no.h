#pragma once
// The null partition scheme: the whole image as one partition. Accepts every image.
#include "core/modelo.h"

class TPart_No : public TDisco {
 public:
  explicit TPart_No(std::unique_ptr<TImagen> H);
  static bool Detecta(TImagen&) { return true; }
  static const CDisco Clase;

  void LeerProps(TLineas& S) override;
  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const TCallBack*) override {
    Hard->LeeSectores(N, C, B);
  }
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                       const TCallBack*) override {
    Hard->EscribeSectores(N, C, B);
  }
};
