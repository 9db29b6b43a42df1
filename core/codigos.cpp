/*
 * Converts between UTF-8, UTF-16 and Windows-1252 through code points, keeping no state between
 * calls. SigUtf8 decodes one UTF-8 sequence and PonUtf8 encodes one; the UTF-16 conversions are
 * built on them. De8A16 gives up at the first malformed sequence, while De16A8 substitutes and
 * goes on.
 */
#include "core/codigos.h"

namespace cod {

namespace {
// Entry i is byte 0x80 + i. Unassigned bytes hold their own value, so they survive a round trip.
constexpr char32_t k1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

// C is not range-checked, so callers pass a valid code point. U+20AC becomes E2 82 AC.
void PonUtf8(std::string& R, char32_t C) {
  if (C < 0x80) {
    R += char(C);
  } else if (C < 0x800) {
    R += char(0xC0 | (C >> 6));
    R += char(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    R += char(0xE0 | (C >> 12));
    R += char(0x80 | ((C >> 6) & 0x3F));
    R += char(0x80 | (C & 0x3F));
  } else {
    R += char(0xF0 | (C >> 18));
    R += char(0x80 | ((C >> 12) & 0x3F));
    R += char(0x80 | ((C >> 6) & 0x3F));
    R += char(0x80 | (C & 0x3F));
  }
}

bool SigUtf8(std::string_view S, size_t& I, char32_t& C) {
  const size_t inicio = I;
  const auto c = uint8_t(S[I++]);
  C = c;
  if (c < 0x80) return true;
  const int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  char32_t v = n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
  bool ok = n > 0;
  for (int k = 0; ok && k < n; ++k) {
    ok = I < S.size() && (uint8_t(S[I]) & 0xC0) == 0x80;
    if (ok) v = (v << 6) | (uint8_t(S[I++]) & 0x3F);
  }
  // The shortest form is required: C0 80 decodes to 0, below 0x80, and is refused.
  ok = ok && !((n == 1 && v < 0x80) || (n == 2 && v < 0x800) || (n == 3 && v < 0x10000) ||
               v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF));
  if (!ok) {
    // Only the lead byte is skipped, so a valid character after a cut sequence is still read.
    I = inicio + 1;
    C = 0xFFFD;
    return false;
  }
  C = v;
  return true;
}

char32_t De1252(uint8_t B) { return B >= 0x80 && B < 0xA0 ? k1252[B - 0x80] : char32_t(B); }

bool A1252(char32_t C, uint8_t& B) {
  // Outside 0x80 to 0x9F, byte and code point are equal; inside it only the table decides, so
  // U+0080 is refused.
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) {
    B = uint8_t(C);
    return true;
  }
  for (int i = 0; i < 32; ++i)
    if (k1252[i] == C) {
      B = uint8_t(0x80 + i);
      return true;
    }
  return false;
}

bool Asignado1252(uint8_t B) {
  return B != 0x81 && B != 0x8D && B != 0x8F && B != 0x90 && B != 0x9D;
}

// On false, R keeps the part converted before the bad sequence.
bool De8A16(std::string_view S, std::u16string& R) {
  R.clear();
  for (size_t i = 0; i < S.size();) {
    char32_t v;
    if (!SigUtf8(S, i, v)) return false;
    if (v >= 0x10000) {
      // U+1F600 leaves 0xF600 here, giving the pair D83D DE00.
      v -= 0x10000;
      R += char16_t(0xD800 + (v >> 10));
      R += char16_t(0xDC00 + (v & 0x3FF));
    } else {
      R += char16_t(v);
    }
  }
  return true;
}

std::string De16A8(std::u16string_view S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    char32_t c = S[i];
    if (c < 0x80) {
      r += char(c);
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (S[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    PonUtf8(r, c);
  }
  return r;
}

namespace {
template <bool Grande>
std::string DeUtf16(std::span<const uint8_t> B) {
  std::u16string u(B.size() / 2, u'\0');
  for (size_t i = 0; i < u.size(); ++i)
    u[i] = Grande ? char16_t((B[2 * i] << 8) | B[2 * i + 1])
                  : char16_t(B[2 * i] | (B[2 * i + 1] << 8));
  return De16A8(u);
}
}  // namespace

std::string DeUtf16Le(std::span<const uint8_t> B) { return DeUtf16<false>(B); }
std::string DeUtf16Be(std::span<const uint8_t> B) { return DeUtf16<true>(B); }

}  // namespace cod
