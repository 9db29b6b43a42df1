#pragma once
// The on-disk records of HFS Plus and HFSX that more than one file reads: the volume
// header, fork data and extent records, all big-endian.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/volumen.h"

namespace hfsp {

constexpr uint16_t kFirmaHFS = 0x4244;      // "BD": a classic volume, maybe a wrapper
constexpr uint16_t kFirmaHFSPlus = 0x482B;  // "H+", version 4
constexpr uint16_t kFirmaHFSX = 0x4858;     // "HX", version 5
constexpr uint32_t kSector = 512;

// Catalog node ids with a fixed meaning.
constexpr uint32_t kIdPadreRaiz = 1, kIdRaiz = 2, kIdExtensiones = 3, kIdCatalogo = 4;

struct TExtension {
  uint32_t Inicio = 0;   // first allocation block
  uint32_t Bloques = 0;  // allocation blocks
};
using TRegistroExt = std::array<TExtension, 8>;
TRegistroExt LeeRegistroExt(std::span<const uint8_t> B);  // 64 bytes

// A fork as the volume header and the file records keep it (80 bytes).
struct TFork {
  uint64_t Largo = 0;  // logical size in bytes
  uint32_t Bloques = 0;
  TRegistroExt Ext{};
};
TFork LeeFork(std::span<const uint8_t> B);

// The fields of the volume header that are used (512 bytes at byte 1024).
struct TCabecera {
  uint16_t Firma = 0;
  uint16_t Version = 0;
  uint32_t Atributos = 0;
  uint32_t BloqueDiario = 0;  // journalInfoBlock
  uint32_t Creado = 0, Modificado = 0;
  uint32_t Ficheros = 0, Carpetas = 0;
  uint32_t TamBloque = 0, TotalBloques = 0, BloquesLibres = 0;
  TFork Asignacion, Extensiones, Catalogo, Atributos_, Arranque;
};
TCabecera LeeCabecera(std::span<const uint8_t> B);
constexpr uint32_t kConDiario = 1u << 13;  // kHFSVolumeJournaledBit

// Where the HFS Plus volume of V lies: V itself, or the volume embedded in an HFS
// wrapper. False, with the reason, when V holds none; never throws.
struct TSitio {
  TVolumen Volumen;  // the HFS Plus volume, in 512-byte sectors
  bool Envuelto = false;
  TCabecera Cab;
};
bool Localiza(const TVolumen& V, TSitio& S, std::string& Motivo);

// Seconds since 1904-01-01 UTC as the model's local day count; 0 is no date.
double Momento(uint32_t Segundos);

}  // namespace hfsp
