#pragma once
// A host file read as a plain sequence of sectors, with the geometry guessed from its
// size, its extension and a few bytes of content. Accepts every stream.
#include "core/modelo.h"

class TIm_Raw : public TIm_Virtual {
 public:
  explicit TIm_Raw(std::unique_ptr<TStream> St);
  static bool Detecta(TStream&) { return true; }
  static const CIm_Virtual Clase;

  void LeerProps(TLineas& S) override;
  // Every whole sector of the file, also those the geometry leaves out.
  int64_t Capacidad() const override { return SectoresEnFlujo(0); }

 protected:
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override;
};

// The geometry of a raw image of Tamano bytes named Nombre; Lee reads 4 bytes at an
// offset (false when they are not there). Apart from the image for tests and for
// images that hold raw sectors behind a header.
TGeometria GeometriaRaw(const std::string& Nombre, uint64_t Tamano, TStream& St);
