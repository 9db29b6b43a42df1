#pragma once
// Partition schemes whose partitions are runs of the image's sectors (MBR and GPT,
// PC-98, QL, the null scheme): sector N of a partition is image sector LBA0 + N of its
// record (TCBParticion; none: the whole image). The base checks every transfer against
// the partition's end, adds partitions refusing one that overlaps an earlier one, and
// lets a scheme whose medium keeps its sectors transformed (the QL scheme's exchanged
// bytes) undo that on every transfer.
#include <vector>

#include "core/modelo.h"

class TEsquemaSectores : public TDisco {
 public:
  using TDisco::TDisco;

  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const TCallBack* CBack) final;
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                       const TCallBack* CBack) final;

 protected:
  // A medium kept transformed: Convierte turns B between the medium's order and the
  // file systems' (both ways alike). Reads convert after the transfer; writes convert a
  // copy, so the caller's buffer leaves as it came.
  virtual bool ConvierteBytes() const { return false; }
  virtual void Convierte(std::span<uint8_t> B) const {}

  // Adds the partition of record CB with file-system class C (null: the registry's
  // choice). One that overlaps a partition opened before (real tables never overlap) is
  // shown as the null file system saying so, and not opened: a table that names one
  // volume many times costs one tree, and no two open file systems share a sector.
  TSistema& AnadeTramo(std::unique_ptr<TCBParticion> CB, const CSistema* C);
  // For tables that give only starts: the sectors from LBA0 up to the next of Inicios
  // above it, or up to the disk's end.
  int64_t HastaLaSiguiente(int64_t LBA0, const std::vector<int64_t>& Inicios) const;

 private:
  struct TTramo {
    int64_t Inicio, Fin;  // sectors [Inicio, Fin)
    size_t Numero;        // in Particiones, from 1
  };
  std::vector<TTramo> Tramos_;  // the partitions opened
};

// Image sector of sector N of the partition whose record is CBack, for a transfer of C
// sectors. EDisco when the transfer reaches past the partition's end or the sector has
// no byte position on any image.
int64_t SectorDeImagen(const TImagen& H, int64_t N, int32_t C, const TCallBack* CBack);

// The registered file-system class of that class name (as in its descriptor, e.g.
// "TSis_NTFS") in the current edition; null when the edition has none. Only for classes
// that are not in the tree yet: every other class is named by its descriptor.
const CSistema* SistemaRegistrado(const char* Clase);
