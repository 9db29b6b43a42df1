#pragma once
// The blocks of the Amiga file systems (OFS and FFS) on 512-byte blocks: their field
// offsets, types, checksum, name hash and dates. Every block is big-endian longs.
#include <cstdint>
#include <span>
#include <string>

namespace amiga {

constexpr int kBloque = 512;
constexpr int kHash = 72;       // hash table entries (and block pointers) per block
constexpr int kDatosOFS = 488;  // bytes of data in an OFS data block (24-byte header)
constexpr int kReservados = 2;  // the boot block's blocks
constexpr int kMaxNombre = 30;  // bytes of a name
constexpr int kMaxComentario = 79;

// Primary types (long 0) and secondary types (the last long).
constexpr uint32_t tCabecera = 2, tDatos = 8, tLista = 16;
constexpr int32_t stRaiz = 1, stDir = 2, stEnlaceBlando = 3, stEnlaceDir = 4, stFichero = -3,
                  stEnlaceFichero = -4;

// Field offsets shared by root, directory, file header and link blocks.
constexpr int oTipo = 0, oClave = 4, oCuenta = 8, oPrimerDato = 16, oSuma = 20, oTabla = 24;
constexpr int oBandMapa = 312, oMapas = 316, oMapaExt = 416;  // root block only
constexpr int oProteccion = 320, oLargo = 324, oComentario = 328, oFecha = 420;
constexpr int oNombre = 432, oReal = 468, oSigEnlace = 472, oSigHash = 496, oPadre = 500,
              oExtension = 504, oSubtipo = 508;
constexpr int oFechaVolumen = 472, oFechaCreacion = 484;  // root block only
constexpr int kMapasRaiz = 25, kPalabrasMapa = 127;       // bitmap pointers; map longs

// DOS\0 .. DOS\5: bit 0 fast file system, bit 1 international names, bit 2 dircache.
struct TVariante {
  bool Rapido = false, Internacional = false, Cache = false;
};
inline TVariante Variante(uint8_t Flags) {
  return {bool(Flags & 1), bool(Flags & 6), bool(Flags & 4)};
}

// The long at byte Pos of a 512-byte block (the caller keeps Pos inside it).
inline uint32_t Long(std::span<const uint8_t> B, int Pos) {
  return (uint32_t(B[size_t(Pos)]) << 24) | (uint32_t(B[size_t(Pos) + 1]) << 16) |
         (uint32_t(B[size_t(Pos) + 2]) << 8) | uint32_t(B[size_t(Pos) + 3]);
}
void PonLong(std::span<uint8_t> B, int Pos, uint32_t V);

// The sum of the block's longs, the one at Pos taken as zero, negated: what is stored
// at Pos so that the whole block sums to zero.
uint32_t Suma(std::span<const uint8_t> B, int Pos);
// The hash table slot of a name (Latin-1 bytes) as the file system computes it.
int Hash(std::span<const uint8_t> Nombre, bool Internacional);
// The BCPL string at Pos (length byte, then bytes), at most Max bytes, as UTF-8.
std::string Cadena(std::span<const uint8_t> B, int Pos, int Max);
// Days, minutes and ticks (1/50 s) since 1978-01-01 as the model's day count; 0: none.
double Momento(uint32_t Dias, uint32_t Minutos, uint32_t Tics);
// The protection long as the shell lists it: "hsparwed", '-' for each bit not granted.
std::string Proteccion(uint32_t P);

}  // namespace amiga
