#pragma once
// What the read-only virtual-machine disks (QCOW2, VMDK, VDI, VHDX) share: the disk is
// cut into blocks of 2^LBloque sectors, each found through the format's own tables; a
// request is split into runs inside one block, and nothing is ever written.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/modelo.h"

class TIm_Disperso : public TIm_Virtual {
 public:
  // Formato names the container in messages and properties ("QCOW2").
  TIm_Disperso(std::unique_ptr<TStream> St, std::string Formato);
  void LeerProps(TLineas& S) override;

  int32_t LBloque = 0;  // log2 of the sectors per block

 protected:
  // C sectors from sector Dentro of block Bloque into B (C sectors long); all inside the
  // block and below NSects().
  virtual void LeeBloque(uint64_t Bloque, uint32_t Dentro, uint32_t C, uint8_t* B) = 0;
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) final;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) final;

  // Exactly B.size() bytes of St from Pos: a file that ends sooner is a damaged image.
  void LeeExacto(TStream& St, uint64_t Pos, std::span<uint8_t> B) const;
  // The first Pedidas entries of Ancho bytes of the table at Pos of St, as far as the file
  // holds them and Max at most: a claimed count never makes a large allocation. A short
  // table is logged (Que names it); the blocks of the entries not read read as zeros.
  std::vector<uint8_t> LeeTabla(TStream& St, uint64_t Pos, uint64_t Pedidas, uint32_t Ancho,
                                uint64_t Max, const std::string& Que) const;
  // The error of a damaged image: "Imagen QCOW2 dañada: " + Que.
  [[noreturn]] void Danada(const std::string& Que) const;
  // The size in sectors of a disk of Bytes bytes (a partial last sector counts), checked
  // to fit the model.
  void PonTamano(uint64_t Bytes);

  std::string Formato_;
};

// Bytes of a name from the medium, fit for a message (other bytes as '?').
std::string TextoLegible(std::string_view B);
