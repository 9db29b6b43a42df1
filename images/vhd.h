#pragma once
// Virtual hard-disk files. Dynamic (sparse) ones, read-only: a copy of the footer at
// the start, the dynamic-disk header, the block allocation table from byte 1536, and
// data blocks each behind its sector bitmap. Fixed ones: the disk's sectors as they
// are, then the 512-byte footer. All numbers big-endian. The disk is offered as
// 512-byte sectors, as many as the footer's current size says (the cylinder-head-sector
// geometry, often rounded or clipped, is only shown).
#include <vector>

#include "core/modelo.h"

class TIm_VHD : public TIm_Virtual {
 public:
  explicit TIm_VHD(std::unique_ptr<TStream> St);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TStream& St);
  static bool Detecta(TStream& St) { return Motivo(St).empty(); }
  static const CIm_Virtual Clase;

  static constexpr uint32_t kLibre = 0xFFFFFFFF;  // a block that is not allocated

  // For each block, the 512-byte sector of the file where its data begin (past its
  // bitmap); kLibre for blocks not allocated.
  std::vector<uint32_t> BMP;
  int32_t LBloque = 21;  // log2 of the block size in bytes
  int32_t NBloques = 0;  // entries of the table
  int32_t B9 = 12;       // log2 of the sectors per block
  int64_t B9M = 4095;    // mask of a sector's index inside its block
  bool Fijo = false;     // a fixed disk: sectors straight from byte 0, the footer after

  void LeerProps(TLineas& S) override;

 protected:
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override;
};
