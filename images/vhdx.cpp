/*
 * Serves a VHDX disk through TIm_Disperso, which asks LeeBloque for sectors inside one block. The
 * constructor follows a chain from fixed positions: a header with a good checksum, then a region
 * table, which locates the metadata and the BAT. The metadata must come before the BAT, because
 * block, sector and disk size decide how many entries it needs. What is broken or unsupported ends
 * the constructor with an exception. Afterwards LeeBloque needs just the BAT in memory and the
 * stream.
 */
#include "images/vhdx.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/lector.h"
#include "core/texto.h"

const CIm_Virtual TIm_VHDX::Clase = ClaseImagen<TIm_VHDX>("TIm_VHDX");

namespace {

using TLector = lec::TLector<EImagen>;
using TGuid = std::array<uint8_t, 16>;  // as stored: the first three fields little-endian

constexpr TGuid kBAT = {0x66, 0x77, 0xC2, 0x2D, 0x23, 0xF6, 0x00, 0x42,
                        0x9D, 0x64, 0x11, 0x5E, 0x9B, 0xFD, 0x4A, 0x08};
constexpr TGuid kMetadatos = {0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B,
                              0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
constexpr TGuid kParametros = {0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D,
                               0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
constexpr TGuid kTamano = {0x24, 0x42, 0xA5, 0x2F, 0x1B, 0xCD, 0x76, 0x48,
                           0xB2, 0x11, 0x5D, 0xBE, 0xD8, 0x3B, 0xF4, 0xB8};
constexpr TGuid kSector = {0x1D, 0xBF, 0x41, 0x81, 0x6F, 0xA9, 0x09, 0x47,
                           0xBA, 0x47, 0xF2, 0x33, 0xA8, 0xFA, 0xAB, 0x5F};

constexpr uint64_t kKiB = 1024, kMiB = 1024 * 1024;
constexpr uint64_t kCabeceras[2] = {64 * kKiB, 128 * kKiB};
constexpr uint64_t kRegiones[2] = {192 * kKiB, 256 * kKiB};
constexpr size_t kLargoCabecera = 4 * kKiB, kLargoRegiones = 64 * kKiB;
constexpr size_t kMaxMetadatos = 1 * kMiB;
constexpr uint64_t kMaxBAT = uint64_t(1) << 24;

// Payload block states.
constexpr uint64_t kPresente = 6, kParcial = 7;

bool Es(std::span<const uint8_t> B, const TGuid& G) {
  return B.size() >= 16 && std::memcmp(B.data(), G.data(), 16) == 0;
}

// A structure whose checksum (at byte 4) is that of its bytes with the checksum as zero.
bool SumaBien(std::vector<uint8_t>& B) {
  const uint32_t c = lec::Le32(&B[4]);
  lec::PonLe32(&B[4], 0);
  const bool bien = Crc32c(B) == c;
  lec::PonLe32(&B[4], c);
  return bien;
}

}  // namespace

// Table-driven, one byte per step, with the bit-reversed polynomial. The table is built once, on
// the first call. An empty B gives 0, and the nine characters "123456789" give 0xE3069283.
uint32_t Crc32c(std::span<const uint8_t> B) {
  static const auto tabla = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (c & 1 ? 0x82F63B78u : 0);
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = ~0u;
  for (uint8_t b : B) c = tabla[(c ^ b) & 0xFF] ^ (c >> 8);
  return ~c;
}

std::string TIm_VHDX::Motivo(TStream& St) {
  uint8_t b[8];
  if (St.ReadAt(0, b) == sizeof b && std::memcmp(b, "vhdxfile", 8) == 0) return {};
  return "no \"vhdxfile\" at 0";
}

TIm_VHDX::TIm_VHDX(std::unique_ptr<TStream> St) : TIm_Disperso(std::move(St), "VHDX") {
  // The valid header with the higher sequence number.
  std::vector<uint8_t> h, c(kLargoCabecera);
  uint64_t secuencia = 0;
  for (uint64_t pos : kCabeceras) {
    // The order matters: a short read leaves part of the previous copy in c, so the length is
    // tested before the contents.
    if (Stream->ReadAt(pos, c) < c.size() || std::memcmp(c.data(), "head", 4) != 0 || !SumaBien(c))
      continue;
    const uint64_t s = lec::Le64(&c[8]);
    // The h.empty() test lets a first header with sequence number 0 in. On equal numbers the
    // earlier copy stays. h has to be a copy, since c is overwritten by the next read.
    if (h.empty() || s > secuencia) h = c, secuencia = s;
  }
  if (h.empty()) Danada(T("ninguna cabecera válida"));
  TLector cab(h, "VHDX");
  if (cab.Le16(66) != 1) Danada(Formato(T("versión %d"), cab.Le16(66)));
  // These 16 bytes are the log's GUID. While it is not zero, the BAT and metadata in the file may
  // be older than what the log holds.
  const auto guidRegistro = cab.Trozo(48, 16);
  if (std::any_of(guidRegistro.begin(), guidRegistro.end(), [](uint8_t x) { return x != 0; }))
    throw EImagen(T("Imagen VHDX con el registro por aplicar (no se cerró bien): no se lee"));

  // The region table: the BAT and the metadata.
  std::vector<uint8_t> r(kLargoRegiones);
  bool hay = false;
  // The first valid copy wins. Testing hay first also stops the second read, which would overwrite
  // the good table in r.
  for (uint64_t pos : kRegiones)
    if (!hay && Stream->ReadAt(pos, r) == r.size() && std::memcmp(r.data(), "regi", 4) == 0 &&
        SumaBien(r))
      hay = true;
  if (!hay) Danada(T("ninguna tabla de regiones válida"));
  TLector reg(r, "VHDX");
  // The count comes from the file, so it is cut to what fits in 64 KiB after the 16-byte header:
  // 65520 / 32 gives 2047 entries.
  const uint32_t n = std::min<uint32_t>(reg.Le32(8), (kLargoRegiones - 16) / 32);
  // A position of 0 means not found, which is unambiguous because the file starts with its
  // signature. If a region is listed twice, the last entry counts.
  uint64_t batPos = 0, batLargo = 0, metaPos = 0, metaLargo = 0;
  for (uint32_t i = 0; i < n; ++i) {
    auto e = reg.Sub(16 + 32 * uint64_t(i), 32);
    if (Es(e.Trozo(0, 16), kBAT)) batPos = e.Le64(16), batLargo = e.Le32(24);
    if (Es(e.Trozo(0, 16), kMetadatos)) metaPos = e.Le64(16), metaLargo = e.Le32(24);
  }
  if (!batPos || !metaPos) Danada(T("faltan la BAT o los metadatos"));

  // The metadata items this reader needs.
  std::vector<uint8_t> m(size_t(std::min<uint64_t>(metaLargo, kMaxMetadatos)));
  LeeExacto(*Stream, metaPos, m);
  TLector meta(m, T("Imagen VHDX dañada: metadatos"));
  if (!meta.Es(0, "metadata")) Danada(T("metadatos sin firma"));
  // The metadata table is 64 KiB with a 32-byte header, so at most 65504 / 32 = 2047 items fit.
  const uint32_t items = std::min<uint32_t>(meta.Le16(10), 2047);
  uint32_t parametros = 0, sector = 0;
  uint64_t tamano = 0;
  bool hayTamano = false, haySector = false, hayParametros = false;
  for (uint32_t i = 0; i < items; ++i) {
    auto e = meta.Sub(32 + 32 * uint64_t(i), 32);
    // Item positions count from the start of the metadata region, which is also the start of m, so
    // they are used directly.
    const uint32_t pos = e.Le32(16);
    if (Es(e.Trozo(0, 16), kParametros)) {
      Bloque = meta.Le32(pos);
      parametros = meta.Le32(uint64_t(pos) + 4);
      hayParametros = true;
    } else if (Es(e.Trozo(0, 16), kTamano)) {
      tamano = meta.Le64(pos);
      hayTamano = true;
    } else if (Es(e.Trozo(0, 16), kSector)) {
      sector = meta.Le32(pos);
      haySector = true;
    }
  }
  if (!hayParametros || !hayTamano || !haySector) Danada(T("faltan metadatos"));
  if (parametros & 2) throw EImagen(T("Imagen VHDX diferencial: necesita su imagen madre"));
  if (sector != 512 && sector != 4096) Danada(Formato(T("sectores de %d bytes"), sector));
  // LBloque is a shift, so the block size must be a power of two; has_single_bit also turns down
  // 0. The upper limit keeps Proporcion_ at 16 or more, so dividing by it is always possible.
  if (!std::has_single_bit(Bloque) || Bloque < kMiB || Bloque > 256 * kMiB)
    Danada(Formato(T("tamaño de bloque de %d bytes"), Bloque));
  Geo_.LSector = std::countr_zero(sector);
  // Log2 of the sectors per block: 32 MiB blocks of 512-byte sectors give 25 - 9 = 16.
  LBloque = std::countr_zero(Bloque) - LSector();
  PonTamano(tamano);
  // One bitmap block covers 2^23 sectors.
  Proporcion_ = (uint64_t(sector) << 23) / Bloque;

  // The table as far as its region and the file hold it; blocks past it read as zeros.
  const uint64_t bloques = (uint64_t(NSects()) + (uint64_t(1) << LBloque) - 1) >> LBloque;
  // The bitmap entry after the last group is not needed, hence bloques - 1. With 128 per group,
  // 128 blocks need 128 entries, and 129 need 130.
  const uint64_t entradas = bloques + (bloques ? (bloques - 1) / Proporcion_ : 0);
  const auto t =
      LeeTabla(*Stream, batPos, std::min(entradas, batLargo / 8), 8, kMaxBAT, T("la BAT"));
  BAT.resize(t.size() / 8);
  for (size_t i = 0; i < BAT.size(); ++i) BAT[i] = lec::Le64(&t[8 * i]);
}

void TIm_VHDX::LeerProps(TLineas& S) {
  TIm_Disperso::LeerProps(S);
  S.push_back(Formato(T("Tamaño bloque=%d"), Bloque));
}

void TIm_VHDX::LeeBloque(uint64_t Bl, uint32_t Dentro, uint32_t C, uint8_t* B) {
  const size_t bytes = size_t(C) << LSector();
  // Steps over the bitmap entries that come before this block: with 128 per group, block 127 is
  // entry 127, but block 128 is entry 129.
  const uint64_t i = Bl + Bl / Proporcion_;
  const uint64_t e = i < BAT.size() ? BAT[size_t(i)] : 0;
  const uint64_t estado = e & 7;
  // Blocks not present, undefined, zero or unmapped: zeros, with no parent disk.
  if (estado != kPresente) {
    if (estado == kParcial) Danada(T("bloque parcial en un disco sin padre"));
    return void(std::memset(B, 0, bytes));
  }
  // The low three bits are the state and bits 20 and up the file offset in MiB: 0x400006 is a
  // present block at 4 MiB. The limit of 2^42 keeps the product below at 2^62 or less, so it can't
  // overflow.
  if ((e >> 20) > (uint64_t(1) << 42)) Danada(T("bloque fuera del fichero"));
  const uint64_t pos = (e >> 20) * kMiB + (uint64_t(Dentro) << LSector());
  LeeExacto(*Stream, pos, std::span(B, bytes));
}
