#pragma once
// PETSCII, the character code of Commodore's 8-bit machines, in its two character sets:
// the upper-case set the machine starts in (letters in capitals, graphics for the
// shifted codes) and the lower-case or text set (0x41-0x5A small letters, 0xC1-0xDA
// capitals). Glyphs without a Unicode letter are the "Symbols for Legacy Computing".
#include <cstdint>
#include <span>
#include <string>

namespace petscii {

enum class TJuego { Mayusculas, Minusculas };

char32_t Unicode(uint8_t B, TJuego J);
// The bytes in UTF-8. Control codes, which the machine shows in reverse video, show as
// the glyph they reverse.
std::string Texto(std::span<const uint8_t> B, TJuego J);

}  // namespace petscii
