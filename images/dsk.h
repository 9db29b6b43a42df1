#pragma once
// Disk images of CPC emulators: the standard layout ("MV - CPC", every track block of
// one size) and the extended one ("EXTENDED", a size per track, absent tracks, stored
// lengths per sector). The tracks are read once into the shared track model
// (images/pistas.h); the image then offers 512-byte logical sectors: track block k
// (cylinder x sides + side) holds sectors k x NSectores + (R - MSector), whatever the
// physical order of its sector list. NSectores is the sector count most tracks have,
// MSector their lowest R, so odd (copy-protected) tracks change neither. Sectors the
// image does not hold read as filler and cannot be written.
#include <vector>

#include "core/modelo.h"
#include "images/pistas.h"

// The tracks of a DSK or Extended DSK file. Throws EImagen with the reason when the
// track structure cannot be read safely. Used by the image and by whatever reads the
// tracks themselves (a floppy controller emulation).
pst::TDiscoPistas LeePistasDSK(TStream& St);

class TIm_DSK : public TIm_Virtual {
 public:
  explicit TIm_DSK(std::unique_ptr<TStream> St);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TStream& St);
  static bool Detecta(TStream& St) { return Motivo(St).empty(); }
  static const CIm_Virtual Clase;

  // Where a logical sector's data lie; Largo 0 where the image has no such sector.
  struct TUbicacion {
    uint64_t Pos = 0;
    uint32_t Largo = 0;  // bytes stored, at most a sector
  };
  TUbicacion Ubicacion(int64_t N) const;
  int MSector = 0;  // lowest sector number on the disc's regular tracks
  bool Extendida = false;
  pst::TDiscoPistas Pistas;

  void LeerProps(TLineas& S) override;

 protected:
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override;
};
