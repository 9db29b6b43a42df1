#pragma once
// The ext2/ext3/ext4 superblock (1024 bytes at byte 1024 of the volume): the geometry
// the rest of the reading depends on, checked once here so that later code can trust
// its products (block size, group counts, inode size) to be sane.
#include <cstdint>
#include <span>
#include <string>

namespace ext {

constexpr uint16_t kMagia = 0xEF53;
constexpr uint64_t kPosSuper = 1024, kLongSuper = 1024;

// Feature bits that change how the volume is read.
namespace compat {
constexpr uint32_t kJournal = 0x4, kDirIndex = 0x20, kSparseSuper2 = 0x200;
}
namespace incompat {
constexpr uint32_t kCompresion = 0x1, kTipoEnDir = 0x2, kRecuperar = 0x4, kDispJournal = 0x8,
                   kMetaBg = 0x10, kExtents = 0x40, k64Bit = 0x80, kMmp = 0x100, kFlexBg = 0x200,
                   kEaInodo = 0x400, kDirData = 0x1000, kSemillaCsum = 0x2000, kDirGrande = 0x4000,
                   kEnLinea = 0x8000, kCifrado = 0x10000, kSinMayusculas = 0x20000;
}
namespace rocompat {
constexpr uint32_t kSparseSuper = 0x1, kFicheroGrande = 0x2, kFicheroEnorme = 0x8, kGdtCsum = 0x10,
                   kBigalloc = 0x200, kMetadataCsum = 0x400;
}

struct TSuper {
  uint16_t Magia = 0;
  uint32_t Inodos = 0;
  uint64_t Bloques = 0;
  uint64_t Libres = 0;
  uint32_t PrimerBloque = 0;  // s_first_data_block
  uint32_t BitBloque = 10;    // log2 of the block size
  uint32_t BitCluster = 10;   // log2 of the cluster size (bigalloc)
  uint32_t BloquesPorGrupo = 0;
  uint32_t InodosPorGrupo = 0;
  uint32_t Revision = 0;
  uint32_t PrimerInodo = 11;
  uint32_t LongInodo = 128;
  uint32_t Compat = 0, Incompat = 0, RoCompat = 0;
  uint8_t Uuid[16] = {};
  std::string Etiqueta;
  uint32_t LongDescriptor = 32;
  uint32_t PrimerMetaBg = 0;
  uint32_t GruposCopia[2] = {};  // sparse_super2: the groups with a backup superblock
  uint16_t Estado = 0;           // 1: cleanly unmounted
  uint32_t HoraEscritura = 0;

  uint32_t LongBloque() const { return uint32_t(1) << BitBloque; }
  uint64_t Grupos() const;
  uint32_t DescriptoresPorBloque() const { return LongBloque() / LongDescriptor; }
  bool Tiene64() const { return Incompat & incompat::k64Bit; }
  // Whether group G holds a copy of the superblock (and of the descriptors).
  bool GrupoConSuper(uint64_t G) const;
  // "ext2", "ext3" or "ext4", as the features make the volume.
  const char* Variante() const;
  // The feature names set, space-separated ("has_journal ext_attr ...").
  std::string Caracteristicas() const;
};

// The superblock's fields from its 1024 bytes; no checks.
TSuper LeeSuper(std::span<const uint8_t> B);
// Empty when the superblock describes a volume this reader can walk, else why not (the
// magic, a geometry out of range).
std::string Defecto(const TSuper& S);
// Empty when every incompatible feature is one this reader implements, else the
// refusal naming them.
std::string NoSoportado(const TSuper& S);

}  // namespace ext
