#pragma once
// CPC DSK and Extended DSK files built byte by byte, for the image and CP/M tests.
#include <cstdint>
#include <string>
#include <vector>

namespace dskfix {

struct TSec {
  uint8_t C = 0, H = 0, R = 0, N = 2;
  uint8_t ST1 = 0, ST2 = 0;
  std::vector<uint8_t> Datos;  // the stored data (extended layout: their length is stored)
};
struct TPis {
  bool Ausente = false;  // extended layout: size 0 in the table, no block
  uint8_t N = 2;         // the track's size code
  std::vector<TSec> S;
};

// A whole file. Standard layout: every block TamPista bytes (0: 256 + 9 x 512).
std::vector<uint8_t> Construye(bool Ext, int Pistas, int Caras, const std::vector<TPis>& P,
                               uint16_t TamPista = 0);

// A disc of Pistas x Caras tracks of 9 sectors of 512 bytes numbered Primero... whose
// logical sectors (track block k holds k x 9 + R - Primero) carry the bytes of Crudo
// (E5 beyond it). Entrelazado stores the sector list in the CPC's interleaved order.
std::vector<uint8_t> DeCrudo(const std::vector<uint8_t>& Crudo, uint8_t Primero, bool Ext,
                             int Pistas = 40, int Caras = 1, bool Entrelazado = true);

}  // namespace dskfix

namespace dskfix {

// A CP/M file for CrudoCPM: user, the 11 name bytes ("NAME    EXT" less the space).
struct TFicheroCPM {
  uint8_t Usr = 0;
  std::string Nombre11;
  std::vector<uint8_t> Datos;  // a whole number of 128-byte records is stored
};
// The logical sectors of a CPC data-format volume (or system format with Reservados
// sectors in front): 1 KiB blocks, 64 entries in blocks 0-1, files in order.
std::vector<uint8_t> CrudoCPM(const std::vector<TFicheroCPM>& F, size_t Reservados = 0,
                              size_t Sectores = 360);

}  // namespace dskfix
