#pragma once
// Names of FAT directory entries: the short 8.3 name as stored, its checksum, how it
// is shown, the long-name slots, the generated short alias, and DOS dates.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/codigos.h"

namespace fat {

using TN10 = std::array<uint8_t, 11>;  // the short name as stored

uint8_t SumaCorto(const TN10& N);

// Byte 12 of a short entry: the base or the extension was written in lower case (as
// Windows NT and mtools store a name like "hello.txt" without a long name).
constexpr uint8_t kBaseMinuscula = 0x08, kExtMinuscula = 0x10;

// The short name as shown: 8 + "." + 3, code 5 first means 229, spaces removed, a
// trailing dot removed; bytes decoded as DOS code page 850 (Shift-JIS first when
// Japanese), then the lower-case flags of Caso (byte 12) applied.
std::string MuestraCorto(const TN10& N, bool Japones, uint8_t Caso = 0);
// A volume label's 11 bytes as shown: code page 850, trailing spaces removed.
std::string MuestraEtiqueta(const uint8_t* B11);
// A name from a Japanese volume: its characters mapped to Windows-1252 bytes and those
// decoded as Shift-JIS, when that is possible; otherwise the name unchanged.
std::string ComoShiftJIS(const std::string& Utf8);

using cod::De16A8;
using cod::De8A16;

// True when Nom is a name the long-name slots can hold (1..255 UTF-16 units, none of
// the characters FAT forbids, not "." or "..", not ending in a dot or a space).
bool NombreLargoValido(const std::string& Nom);
// When Nom is already a valid 8.3 name, its stored form (upper case). A base or an
// extension all in small letters is one too, as Windows and mtools store it: the short
// entry in capitals and the case in the flags of byte 12 (Caso, where given), so no
// long-name slot is needed. Mixed case within either part is not.
bool EsCorto83(const std::string& Nom, TN10& R, uint8_t* Caso = nullptr);
// The basis of a generated alias: upper case, invalid characters replaced by '_',
// spaces and inner dots removed, base and extension cut to 8 and 3. Perdida tells
// whether anything was lost on the way (then the alias needs a ~N tail).
void BaseAlias(const std::string& Nom, std::string& Base, std::string& Ext, bool& Perdida);
// The stored form of Base~N.Ext (the base cut so the tail fits), or Base.Ext for N = 0.
TN10 Alias(const std::string& Base, const std::string& Ext, int N);

// The 32-byte long-name slots of Nombre for a short name with checksum Suma, in
// directory order (the slot with 0x40 first).
std::vector<std::array<uint8_t, 32>> RanurasLargas(const std::u16string& Nombre, uint8_t Suma);
// The 13 UTF-16 characters of a long-name slot.
void Caracteres13(const uint8_t* Slot, char16_t (&C)[13]);

// DOS date and time to a day count since 1899-12-30; 0 when the date is not valid.
double MomentoDOS(uint16_t Fecha, uint16_t Hora);
// The current local time as a DOS date and time.
void AhoraDOS(uint16_t& Fecha, uint16_t& Hora);

// Upper case of a UTF-8 name for comparisons (FAT names do not differ by case).
using cod::Pliega;

}  // namespace fat
