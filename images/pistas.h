#pragma once
// A floppy disk seen track by track, as the controller sees it: each track a list of
// sector IDs (C, H, R, N) in their physical order, each with its controller status
// (ST1, ST2) and where its data are kept. Disk images that store tracks (CPC DSK and
// Extended DSK) and the floppy hardware layer share this model; it depends on no image
// class and holds positions, not data, so a container reads or writes sectors in place.
#include <cstdint>
#include <optional>
#include <vector>

namespace pst {

// The four bytes of a sector's ID field.
struct TIdSector {
  uint8_t C = 0, H = 0, R = 0, N = 0;
};

struct TSectorPista {
  TIdSector Id;
  uint8_t ST1 = 0, ST2 = 0;
  uint64_t Pos = 0;       // where the data begin in the container
  uint32_t Guardado = 0;  // bytes of data the container holds (may be below Tamano)

  // The size the ID announces: 128 x 2^N (N above 8 counts as 8, the controller's limit).
  uint32_t Tamano() const { return 128u << (Id.N > 8 ? 8 : Id.N); }
  bool Corto() const { return Guardado < Tamano(); }
};

struct TPista {
  int Cilindro = 0, Cara = 0;
  uint8_t N = 0;  // the track's size code (formatting)
  uint8_t Gap3 = 0, Relleno = 0xE5;
  std::vector<TSectorPista> Sectores;  // physical order

  // The first sector whose ID's R is R, null when the track has none.
  const TSectorPista* Busca(uint8_t R) const {
    for (auto& s : Sectores)
      if (s.Id.R == R) return &s;
    return nullptr;
  }
  // The lowest R of the track (256 when it has no sectors).
  int MenorR() const {
    int m = 256;
    for (auto& s : Sectores)
      if (s.Id.R < m) m = s.Id.R;
    return m;
  }
};

// A whole disk: Pistas x Caras track places, cylinder-major (track t side h at
// t x Caras + h); a place without a track is empty (an unformatted or absent track).
struct TDiscoPistas {
  int Pistas = 0, Caras = 0;
  std::vector<std::optional<TPista>> Lugar;

  const TPista* Pista(int Cilindro, int Cara) const {
    if (Cilindro < 0 || Cara < 0 || Cilindro >= Pistas || Cara >= Caras) return nullptr;
    const auto& p = Lugar[size_t(Cilindro) * size_t(Caras) + size_t(Cara)];
    return p ? &*p : nullptr;
  }
  // The lowest sector number R on the whole disk (256 when there is none). CPC discs
  // tell their format by it (0x41 system, 0xC1 data, 0x01 IBM-style); TIm_DSK takes it
  // over the regular tracks only, so a protection track's numbers do not count.
  int MSector() const {
    int m = 256;
    for (auto& p : Lugar)
      if (p && p->MenorR() < m) m = p->MenorR();
    return m;
  }
  int Presentes() const {
    int n = 0;
    for (auto& p : Lugar) n += p.has_value();
    return n;
  }
};

}  // namespace pst
