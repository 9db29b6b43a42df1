#pragma once
// The file allocation table held in memory: entry access for the three widths, chain
// walks bounded by the volume, free-cluster search, and the record of changed FAT
// sectors so that one operation writes each of them once to every copy.
#include <cstdint>
#include <vector>

#include "filesystems/fat/fat_arranque.h"

namespace fat {

using TLClusters = std::vector<uint32_t>;

class TTablaFAT {
 public:
  // Bytes: the first FAT copy (as much of it as the volume's clusters need).
  TTablaFAT(std::vector<uint8_t> Bytes, const TGeometria& G);

  bool Valido(uint32_t C) const { return C >= 2 && C <= Ultimo_; }
  // Next cluster of C, or -1 (end-of-chain marker or C not a valid cluster number).
  int64_t LeeEntradaFAT(uint32_t C) const;
  // The whole entry of C (12, 16 or the low 28 bits).
  uint32_t Entrada(uint32_t C) const;
  // V = -1 writes the type's end-of-chain marker. Marks the touched sectors.
  void PonEntradaFAT(uint32_t C, int64_t V);

  // The chain from C, at most Max clusters long (a loop ends there).
  TLClusters CadenaClusters(uint32_t C, size_t Max) const;
  // Up to N free clusters, ascending, first fit, none above the allocation limit.
  TLClusters BuscaLibres(size_t N) const;
  // Clusters above C are never handed out (they lie beyond the medium).
  void PonLimite(uint32_t C) { Limite_ = C; }
  uint32_t Libres();
  uint32_t Ultimo() const { return Ultimo_; }

  // An operation's changes, put back when it fails: Abre starts recording the entries
  // that change, Deshace restores them (and the free count), Confirma forgets them.
  void Abre();
  void Confirma();
  void Deshace();

  const std::vector<uint8_t>& Bytes() const { return Fat_; }
  // Sector numbers (within one copy) changed since the last call, ascending.
  std::vector<uint32_t> TomaSucios();

 private:
  void Marca(size_t Byte);
  // The stored bits of entry C (all 32 on FAT32), and their replacement.
  uint32_t Crudo(uint32_t C) const;
  void PonCrudo(uint32_t C, uint32_t V);
  std::vector<uint8_t> Fat_;
  TFat Tipo_;
  int32_t BSec_;
  uint32_t Ultimo_;  // the highest valid cluster number the table can hold
  uint32_t Limite_ = UINT32_MAX;
  uint32_t Libres_ = 0;
  bool Contados_ = false;
  mutable uint32_t Pista_ = 2;  // no free cluster below this one
  std::vector<uint32_t> Sucios_;
  bool Grabando_ = false;
  std::vector<std::pair<uint32_t, uint32_t>> Registro_;  // entry, stored bits before
};

}  // namespace fat
