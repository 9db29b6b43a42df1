#pragma once
// QCOW2 disks (versions 2 and 3), read-only: the active L1 table, L2 tables (standard or
// extended, with 32 subclusters per cluster), clusters kept plainly, marked as zeros or
// compressed with deflate or zstd. Refcounts and snapshots are not needed for reading.
// Images that need another file (a backing file, an external data file) and encrypted
// images are refused with the reason. All numbers big-endian.
#include <unordered_map>
#include <vector>

#include "images/compresion.h"
#include "images/disperso.h"

class TIm_QCOW2 : public TIm_Disperso {
 public:
  explicit TIm_QCOW2(std::unique_ptr<TStream> St);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TStream& St);
  static bool Detecta(TStream& St) { return Motivo(St).empty(); }
  static const CIm_Virtual Clase;

  uint32_t Version = 0;
  uint32_t LCluster = 16;    // log2 of the cluster size in bytes
  bool L2Extendida = false;  // 128-bit L2 entries with subcluster bitmaps
  compresion::TMetodo Compresion = compresion::TMetodo::Deflate;
  std::vector<uint64_t> L1;  // as read: entries past the table read as zeros

  void LeerProps(TLineas& S) override;

 protected:
  void LeeBloque(uint64_t Bloque, uint32_t Dentro, uint32_t C, uint8_t* B) override;

 private:
  const std::vector<uint8_t>& TablaL2(uint64_t Pos);
  void LeeComprimido(uint64_t Entrada, uint32_t Dentro, uint32_t C, uint8_t* B);

  uint64_t TamFichero_ = 0;
  // L2 tables by their offset, a bounded number of them; and the last cluster
  // decompressed, by its L2 entry.
  std::unordered_map<uint64_t, std::vector<uint8_t>> L2_;
  uint64_t Descomprimido_ = 0;
  std::vector<uint8_t> Cluster_;
};
