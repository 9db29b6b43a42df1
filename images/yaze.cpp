/*
 * Reads and writes the sectors that follow a 128-byte header. The constructor takes the sector
 * size from the header and the sector count from the file's length; Lee and Escribe then turn a
 * sector number into a file position past the header.
 */
#include "images/yaze.h"

#include <cstring>

const CIm_Virtual TIm_YAZE::Clase = ClaseImagen<TIm_YAZE>("TIm_YAZE");

namespace {
constexpr uint64_t kCabecera = 128;
constexpr uint8_t kMaxPsh = 7;  // sectors of 16 KiB at most: CP/M's own limit
}  // namespace

std::string TIm_YAZE::Motivo(TStream& St) {
  uint8_t b[10];
  if (St.ReadAt(0, b) == 10 && std::memcmp(b, "<CPM_Disk>", 10) == 0) return {};
  return "no \"<CPM_Disk>\" at 0";
}

TIm_YAZE::TIm_YAZE(std::unique_ptr<TStream> St) : TIm_Virtual(std::move(St)) {
  if (Stream->ReadAt(0, fCabe.B) < kCabecera)
    throw EImagen("Imagen YAZE incompleta: falta la cabecera");
  // Psh is checked only for a nonzero version, since version 0 ignores it and has 128-byte
  // sectors.
  if (fCabe.Vers() != 0 && fCabe.Psh() > kMaxPsh)
    throw EImagen(Formato("Imagen YAZE: tamaño de sector no válido (Psh %d)", fCabe.Psh()));
  // Log2 of the sector size: Psh 3 gives 10, or 1024 bytes, and an SPT of 40 then makes 5 sectors
  // per track.
  Geo_.LSector = fCabe.Vers() ? fCabe.Psh() + 7 : 7;
  // The header counts 128-byte records per track; the image's sectors are 2^Psh records.
  Geo_.NSectores = fCabe.SPT() >> (Geo_.LSector - 7);
  const uint64_t tam = Stream->Size();
  Geo_.NSects = tam > kCabecera ? int64_t((tam - kCabecera) >> Geo_.LSector) : 0;
}

void TIm_YAZE::LeerProps(TLineas& S) {
  S.push_back("Tipo=Imagen YAZE");
  TImagen::LeerProps(S);
}

void TIm_YAZE::Lee(int64_t N, int32_t C, std::span<uint8_t> B) {
  auto b = B.first(Bytes(C));
  const size_t n = Stream->ReadAt(kCabecera + (uint64_t(N) << Geo_.LSector), b);
  std::fill(b.begin() + ptrdiff_t(n), b.end(), uint8_t(0xE5));  // past the end: blank
}

void TIm_YAZE::Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) {
  Stream->WriteAt(kCabecera + (uint64_t(N) << Geo_.LSector), B.first(Bytes(C)));
}
