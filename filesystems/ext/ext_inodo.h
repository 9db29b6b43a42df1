#pragma once
// An ext inode as this reader uses it: type and permissions, owner, size, times, flags,
// the 60 bytes of i_block (block map, extent tree root, fast symlink target or inline
// data) and the in-inode extended attributes that inline data continues in.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ext {

// File types of i_mode.
constexpr uint16_t kTipo = 0xF000, kFifo = 0x1000, kCaracteres = 0x2000, kDirectorio = 0x4000,
                   kBloques = 0x6000, kRegular = 0x8000, kEnlace = 0xA000, kSocket = 0xC000;
// i_flags.
constexpr uint32_t kFlagCifrado = 0x800, kFlagEnorme = 0x40000, kFlagExtents = 0x80000,
                   kFlagEnLinea = 0x10000000;
constexpr size_t kLongIBlock = 60;

struct TInodo {
  uint16_t Modo = 0;
  uint16_t Enlaces = 0;
  uint32_t Uid = 0, Gid = 0;
  uint32_t Flags = 0;
  uint64_t Tamano = 0;
  uint64_t Sectores = 0;  // i_blocks in 512-byte units
  uint64_t Acl = 0;       // the block of its extended attributes (0: none)
  // Seconds since 1970-01-01 UTC (with the 2038 extension) and nanoseconds; 0/0 is
  // no time.
  int64_t Modificado = 0;
  uint32_t ModificadoNs = 0;
  std::array<uint8_t, kLongIBlock> Bloque{};
  // The in-inode extended attribute area (empty when there is none).
  std::vector<uint8_t> Atributos;

  uint16_t Tipo() const { return Modo & kTipo; }
};

// The inode from its on-disk bytes (at least 128). Throws ESistema when it is shorter
// than its own extra part says.
TInodo LeeInodo(std::span<const uint8_t> B);

// The value of the in-inode extended attribute of name index Indice and name Nombre
// ("data" of index 7 holds inline data past i_block); false when there is none or the
// area is damaged.
bool AtributoEnInodo(const TInodo& I, uint8_t Indice, std::string_view Nombre,
                     std::vector<uint8_t>& Valor);

// "drwxr-xr-x" for a mode.
std::string Permisos(uint16_t Modo);

}  // namespace ext
