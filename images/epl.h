#pragma once
// EPL floppy images, read only: 80-byte text header records, then a run-length packed
// body holding one block per track (the status and ID of every sector, then the
// track's data). The whole disk is unpacked and checked when the image opens and kept
// in memory as a plain sector array.
#include <span>
#include <vector>

#include "core/modelo.h"

class TIm_EPL : public TIm_Virtual {
 public:
  explicit TIm_EPL(std::unique_ptr<TStream> St);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TStream& St);
  static bool Detecta(TStream& St) { return Motivo(St).empty(); }
  static const CIm_Virtual Clase;

  static constexpr size_t kTrabajo = size_t(4) << 20;  // the unpacked body's limit
  static constexpr size_t kMaxDisco = size_t(32) << 20;

  // The body unpacked: 0xF1, v, n stands for n copies of v.
  static std::vector<uint8_t> Desempaqueta(std::span<const uint8_t> Cuerpo);

  // The unpacked disk: cylinder after cylinder, head after head, sectors 1 to NSectores.
  std::vector<uint8_t> Memoria;

  void LeerProps(TLineas& S) override;

 protected:
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override;
};
