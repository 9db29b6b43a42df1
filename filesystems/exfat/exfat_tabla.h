#pragma once
// The FAT and the allocation bitmap of an exFAT volume. The bitmap says which clusters
// are in use; the FAT links the clusters of the files that are not contiguous. The FAT
// is read in blocks as chains reach them (most exFAT files never need it); both keep
// the sectors they change, so one operation writes each of them once, and an
// operation's changes can be put back when it fails.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "filesystems/exfat/exfat_arranque.h"

namespace exf {

using TLClusters = std::vector<uint32_t>;
constexpr uint32_t kFinCadena = 0xFFFFFFFF, kMalo = 0xFFFFFFF7;

// Changes recorded while an operation is open, as (index, value before).
class TDiario {
 public:
  void Abre() {
    Abierto_ = true;
    Cambios_.clear();
  }
  void Confirma() {
    Abierto_ = false;
    Cambios_.clear();
  }
  void Anota(uint32_t I, uint32_t Antes) {
    if (Abierto_) Cambios_.emplace_back(I, Antes);
  }
  // The changes, newest first, to undo; the record is closed.
  std::vector<std::pair<uint32_t, uint32_t>> Toma() {
    Abierto_ = false;
    std::vector<std::pair<uint32_t, uint32_t>> r(Cambios_.rbegin(), Cambios_.rend());
    Cambios_.clear();
    return r;
  }

 private:
  bool Abierto_ = false;
  std::vector<std::pair<uint32_t, uint32_t>> Cambios_;
};

class TFatExFAT {
 public:
  // Lee reads sectors of the FAT in use (numbered from its first sector).
  using TLee = std::function<void(uint32_t Sector, uint32_t N, std::span<uint8_t> B)>;
  TFatExFAT(const TGeometria& G, TLee Lee);

  uint32_t Entrada(uint32_t C);
  void Pon(uint32_t C, uint32_t V);
  // The chain from C, at most Max clusters: it ends at the end marker, and also (Rota
  // set) at a cluster out of the volume, a bad one, or one it already passed.
  TLClusters Cadena(uint32_t C, size_t Max, bool* Rota = nullptr);

  void Abre() { Diario_.Abre(); }
  void Confirma() { Diario_.Confirma(); }
  void Deshace();
  // FAT sectors changed since the last call, ascending, and their bytes.
  std::vector<uint32_t> TomaSucios();
  std::span<const uint8_t> Sector(uint32_t S);

 private:
  uint8_t* Byte(uint32_t C);
  TGeometria G_;
  TLee Lee_;
  uint32_t SectoresUsados_;  // sectors of the FAT that hold entries
  std::vector<std::vector<uint8_t>> Bloques_;
  std::vector<uint32_t> Sucios_;
  TDiario Diario_;
};

class TMapaBits {
 public:
  TMapaBits(std::vector<uint8_t> B, const TGeometria& G);
  bool Usado(uint32_t C) const {
    return C >= 2 && C - 2 < N_ && (B_[(C - 2) >> 3] >> ((C - 2) & 7)) & 1;
  }
  void Pon(uint32_t C, bool Usado);
  uint32_t Libres() const { return Libres_; }
  // The first run of N free clusters, or empty when there is none that long.
  TLClusters Contiguos(uint32_t N) const;
  // N free clusters, ascending (first fit), or fewer when the volume has no more.
  TLClusters Sueltos(uint32_t N) const;
  // Whether the N clusters after C are free and inside the volume.
  bool LibresTras(uint32_t C, uint32_t N) const;

  void Abre() { Diario_.Abre(); }
  void Confirma() { Diario_.Confirma(); }
  void Deshace();
  // Sectors of the bitmap changed since the last call, ascending.
  std::vector<uint32_t> TomaSucios();
  const std::vector<uint8_t>& Bytes() const { return B_; }

 private:
  std::vector<uint8_t> B_;
  uint32_t N_;
  int BitSector_;
  uint32_t Libres_ = 0;
  std::vector<uint32_t> Sucios_;
  TDiario Diario_;
};

}  // namespace exf
