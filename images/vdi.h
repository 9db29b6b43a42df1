#pragma once
// VirtualBox disk images (format 1.1), dynamic and fixed, read-only: a header, the block
// map (one 32-bit entry per block: its index among the blocks of the file, or free, or
// zeros) and the blocks. Differencing and undo images are refused. Little-endian.
#include <vector>

#include "images/disperso.h"

class TIm_VDI : public TIm_Disperso {
 public:
  explicit TIm_VDI(std::unique_ptr<TStream> St);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TStream& St);
  static bool Detecta(TStream& St) { return Motivo(St).empty(); }
  static const CIm_Virtual Clase;

  static constexpr uint32_t kLibre = 0xFFFFFFFF;  // not allocated
  static constexpr uint32_t kCeros = 0xFFFFFFFE;  // allocated as zeros, not in the file

  uint32_t Tipo = 0;  // 1 dynamic, 2 fixed
  std::vector<uint32_t> Mapa;

  void LeerProps(TLineas& S) override;

 protected:
  void LeeBloque(uint64_t Bloque, uint32_t Dentro, uint32_t C, uint8_t* B) override;

 private:
  uint64_t Datos_ = 0;   // byte where block 0 of the file begins
  uint64_t Bloque_ = 0;  // bytes of a block in the file, with its extra data
  uint32_t Extra_ = 0;   // bytes before each block's sectors
};
