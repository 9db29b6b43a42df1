#pragma once
// Directory entries of exFAT: the entry sets that describe a file (a file entry, its
// stream extension, its name entries, any vendor entries), their checksum and name
// hash, and the timestamps they keep.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filesystems/exfat/exfat_mayusculas.h"

namespace exf {

constexpr size_t kEntrada = 32;
constexpr uint8_t kFin = 0x00, kMapa = 0x81, kTablaMayus = 0x82, kEtiqueta = 0x83, kFichero = 0x85,
                  kGuid = 0xA0, kFlujo = 0xC0, kNombre = 0xC1;
constexpr uint8_t kEnUso = 0x80;
constexpr uint8_t kAsignable = 0x01, kSinCadena = 0x02;  // the stream's flags
constexpr uint16_t kAtrDir = 0x10;
constexpr size_t kMaxNombre = 255;

struct TConjunto {
  uint16_t Atributos = 0;
  uint32_t Crea = 0, Modifica = 0, Accede = 0;
  uint8_t Crea10 = 0, Modifica10 = 0, CreaUtc = 0, ModificaUtc = 0, AccedeUtc = 0;
  uint8_t Banderas = kAsignable;  // the stream extension's flags
  uint64_t Validos = 0, Largo = 0;
  uint32_t Cluster = 0;
  std::u16string Nombre;
  uint16_t Hash = 0;
  std::vector<uint8_t> Otras;  // secondary entries after the name (vendor ones), as stored

  bool Contiguo() const { return Banderas & kSinCadena; }
  bool EsDir() const { return Atributos & kAtrDir; }
  // The set's length in entries.
  size_t Entradas() const { return 2 + (Nombre.size() + 14) / 15 + Otras.size() / kEntrada; }
};

// The set whose file entry is entry I of directory bytes D. False, with the reason,
// when it is not a whole, sound set; N then counts the entries to skip.
bool LeeConjunto(std::span<const uint8_t> D, size_t I, TConjunto& C, size_t& N,
                 std::string& Motivo);
// The set's entries as stored: name entries from the name, its hash over the name as M
// raises it, the checksum last.
std::vector<uint8_t> Entradas(TConjunto C, const TMayusculas& M);
uint16_t SumaConjunto(std::span<const uint8_t> Set);
uint16_t HashNombre(std::u16string_view Subido);

// A timestamp with its 10 ms increments and UTC offset as the model's local day count;
// 0 when the date is not valid.
double Momento(uint32_t Stamp, uint8_t Cent, uint8_t Utc);
// Now as a local timestamp with its increments and offset.
void Ahora(uint32_t& Stamp, uint8_t& Cent, uint8_t& Utc);

}  // namespace exf
