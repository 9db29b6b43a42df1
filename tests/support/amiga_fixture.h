#pragma once
// Amiga floppies (ADF) laid out block by block from the file system's on-disk tables,
// for the tests: root block, bitmap, hash tables, file headers, extension and data
// blocks with their checksums. Kept apart from the production code on purpose: it is
// the second opinion, and unadf checks it.
#include <cstdint>
#include <string>
#include <vector>

namespace adffix {

struct TEntradaADF {
  std::string Ruta;            // '/'-separated; the parent directories come first
  std::vector<uint8_t> Datos;  // a file's bytes
  bool Dir = false;
  uint32_t Proteccion = 0;
  std::string Comentario;
  std::string Enlace;  // a soft link to this path (no data, no directory)
};

inline TEntradaADF Dir(std::string R) { return {std::move(R), {}, true, 0, "", ""}; }
inline TEntradaADF Fich(std::string R, std::vector<uint8_t> D, uint32_t Pr = 0,
                        std::string Com = "") {
  return {std::move(R), std::move(D), false, Pr, std::move(Com), ""};
}
inline TEntradaADF Blando(std::string R, std::string A) {
  return {std::move(R), {}, false, 0, "", std::move(A)};
}

// An ADF of 1760 blocks (3520 when Hd) with DOS\Flags, the entries in order. Blocks
// are handed out from the one after the bitmap (root + 2) upwards.
std::vector<uint8_t> DiscoADF(const std::vector<TEntradaADF>& E, uint8_t Flags = 1, bool Hd = false,
                              const std::string& Volumen = "Prueba");
// The header block of the entry at Ruta in a disk DiscoADF made with the same entries.
uint32_t CabeceraADF(const std::vector<uint8_t>& Disco, const std::string& Ruta, uint8_t Flags);
// A small disk for the suites that run over every format.
std::vector<uint8_t> MuestraADF();
// The long at byte Pos of block N, and its change with the block's checksum kept right.
uint32_t Long(const std::vector<uint8_t>& Disco, uint32_t N, size_t Pos);
void PonLong(std::vector<uint8_t>& Disco, uint32_t N, size_t Pos, uint32_t V);
// A hard disk with a rigid disk block at block Rdsk and one partition block per
// volume, the volumes one after another from cylinder 2 on a geometry of 2 heads and 11
// blocks a track (an ADF is 80 cylinders). Tipos: each partition's DOS type.
std::vector<uint8_t> DiscoRDB(const std::vector<std::vector<uint8_t>>& Volumenes,
                              const std::vector<uint32_t>& Tipos, int Rdsk = 0);
// Stores the checksum at Pos of the 512-byte block N.
void SellaADF(std::vector<uint8_t>& Disco, uint32_t N, int Pos = 20);

}  // namespace adffix
