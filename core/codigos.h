#pragma once
// Character codes shared by the file systems: UTF-8 (the model's text), Windows-1252
// (the host's 8-bit code page, and what QL and FAT short names are shown in), Mac
// Roman (HFS names) and DOS code page 850 (FAT short names written by DOS).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cod {

// Appends code point C as UTF-8.
void PonUtf8(std::string& R, char32_t C);

// Reads the code point at S[I] and moves I past it. A malformed, overlong or surrogate
// sequence gives false, C = U+FFFD and I moved by one byte.
bool SigUtf8(std::string_view S, size_t& I, char32_t& C);

// UTF-8 <-> UTF-16. De8A16 returns false on malformed UTF-8; De16A8 turns a lone
// surrogate into U+FFFD.
bool De8A16(std::string_view S, std::u16string& R);
std::string De16A8(std::u16string_view S);
// A UTF-8 name in capitals for comparisons regardless of case (Latin, Greek and
// Cyrillic letters); a malformed name comes back as it is.
std::string Pliega(const std::string& Utf8);
// UTF-16 code units stored as bytes (little- or big-endian, an odd last byte ignored)
// to UTF-8, as the NTFS, FAT and Joliet names are kept on the medium.
std::string DeUtf16Le(std::span<const uint8_t> B);
std::string DeUtf16Be(std::span<const uint8_t> B);

// Windows-1252 byte to code point; the five bytes the code page leaves unassigned map
// to the C1 control of the same value, as the host conversion does.
char32_t De1252(uint8_t B);
// Code point to Windows-1252; false when the code page has no such character.
bool A1252(char32_t C, uint8_t& B);
// False for the five bytes Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D).
bool Asignado1252(uint8_t B);

// Mac Roman and DOS code page 850: byte to code point (bytes below 0x80 are ASCII) and
// code point to byte (false when the code page has no such character).
char32_t DeMacRoman(uint8_t B);
bool AMacRoman(char32_t C, uint8_t& B);
char32_t De850(uint8_t B);
bool A850(char32_t C, uint8_t& B);

}  // namespace cod
