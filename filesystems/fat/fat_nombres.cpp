/*
 * Converts between the names and times of FAT directory entries as stored and the UTF-8 names and
 * day counts the rest of the program uses. On reading, LeeDir gathers slot characters with
 * Caracteres13 and accepts the long name only if SumaCorto of the short one matches; otherwise it
 * shows MuestraCorto. For writing, EsCorto83 recognises a name that fits as it is, BaseAlias and
 * then Alias derive a short one, and RanurasLargas cuts up the long one. The functions keep no
 * state between calls.
 */
#include "filesystems/fat/fat_nombres.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/codigos.h"
#include "core/lector.h"
#include "core/transferencia.h"

namespace fat {

namespace {

using cod::A1252;

// Shift-JIS bytes to UTF-8; false when they do not decode.
bool DeShiftJIS(const std::string& B, std::string& R) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == iconv_t(-1)) return false;
  std::string out(B.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(B.data());
  size_t nin = B.size();
  char* o = out.data();
  size_t nout = out.size();
  // A lead byte cut off at the end makes iconv fail, so a half character is refused too; R is
  // written only on success.
  const bool ok = iconv(cd, &in, &nin, &o, &nout) != size_t(-1) && nin == 0;
  iconv_close(cd);
  if (!ok) return false;
  out.resize(out.size() - nout);
  R = std::move(out);
  return true;
}

bool CaracterCorto(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the string's own terminator, hence the test for '\0'.
  return std::strchr("$%'-_@~`!(){}^#&", c) != nullptr && c != '\0';
}

}  // namespace

uint8_t SumaCorto(const TN10& N) {
  uint8_t s = 0;
  // Rotate right by one bit, then add, modulo 256: a sum of 0x01 becomes 0x80 before the next byte
  // is added.
  for (uint8_t b : N) s = uint8_t(((s >> 1) | (s << 7)) + b);
  return s;
}

std::string MuestraCorto(const TN10& N, bool Japones, uint8_t Caso) {
  size_t largo = 0;
  while (largo < 11 && N[largo] != 0) ++largo;
  std::string bytes;
  size_t punto = std::string::npos;  // where the extension starts in bytes
  for (size_t i = 0; i < largo; ++i) {
    if (i == 8) {
      punto = bytes.size();
      bytes += '.';
    }
    uint8_t b = N[i];
    // 0xE5 in the first byte marks a deleted entry, so a name that really starts with it is stored
    // with 0x05.
    if (i == 0 && b == 0x05) b = 0xE5;
    if (b != ' ') bytes += char(b);
  }
  if (largo <= 8) bytes += '.';
  if (!bytes.empty() && bytes.back() == '.') bytes.pop_back();
  std::string r;
  if (Japones && DeShiftJIS(bytes, r)) return r;
  // The DOS code page of Western systems and of mtools; the case flags lower letters
  // of the part they name (mtools stores "ñandú.txt" as "ÑANDÚ   TXT" with both).
  for (size_t i = 0; i < bytes.size(); ++i) {
    char32_t c = cod::De850(uint8_t(bytes[i]));
    const bool ext = punto != std::string::npos && i > punto;
    if (Caso & (ext ? kExtMinuscula : kBaseMinuscula)) {
      if (c >= 'A' && c <= 'Z') c += 32;
      // 0xD1 (Ñ) becomes 0xF1 (ñ); 0xD7 is the multiplication sign and has no small form.
      if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 32;
    }
    cod::PonUtf8(r, c);
  }
  return r;
}

std::string MuestraEtiqueta(const uint8_t* B11) {
  size_t n = 11;
  while (n > 0 && (B11[n - 1] == ' ' || B11[n - 1] == 0)) --n;
  std::string r;
  for (size_t i = 0; i < n; ++i) cod::PonUtf8(r, cod::De850(B11[i]));
  return r;
}

std::string ComoShiftJIS(const std::string& Utf8) {
  std::u16string u;
  if (!De8A16(Utf8, u)) return Utf8;
  std::string bytes;
  for (char16_t c : u) {
    uint8_t b;
    // One character without a Windows-1252 byte leaves the whole name as it was.
    if (!A1252(c, b)) return Utf8;
    bytes += char(b);
  }
  std::string r;
  return DeShiftJIS(bytes, r) ? r : Utf8;
}

bool NombreLargoValido(const std::string& Nom) {
  std::u16string u;
  if (!De8A16(Nom, u) || u.empty() || u.size() > 255) return false;
  if (Nom == "." || Nom == "..") return false;
  // The c < 0x80 test must precede the narrowing to char, or U+012A would pass for '*'. 0xFFFF is
  // refused because it is the padding of the slots.
  for (char16_t c : u)
    if (c < 0x20 || (c < 0x80 && std::strchr("\"*/:<>?\\|", char(c))) || c == 0xFFFF) return false;
  return u.back() != '.' && u.back() != ' ';
}

bool EsCorto83(const std::string& Nom, TN10& R, uint8_t* Caso) {
  // Split at the first dot: a second one stays in ext, where CaracterCorto refuses it.
  const size_t punto = Nom.find('.');
  std::string base = Nom.substr(0, punto);
  std::string ext = punto == std::string::npos ? "" : Nom.substr(punto + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (punto != std::string::npos && ext.empty()) return false;
  uint8_t caso = 0;
  // A part whose letters are all small is stored in capitals with its flag; with a
  // capital among them, as it is.
  auto pasa = [&](std::string& Parte, uint8_t Bandera) {
    const bool minus =
        std::any_of(Parte.begin(), Parte.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    const bool mayus =
        std::any_of(Parte.begin(), Parte.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (minus && mayus) return false;
    if (minus) {
      // With nowhere to record the small letters, the name does not count as short.
      if (!Caso) return false;
      for (char& c : Parte)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      caso |= Bandera;
    }
    return true;
  };
  if (!pasa(base, kBaseMinuscula) || !pasa(ext, kExtMinuscula)) return false;
  for (char c : base + ext)
    if (!CaracterCorto(c)) return false;
  if (Caso) *Caso = caso;
  R.fill(' ');
  std::memcpy(R.data(), base.data(), base.size());
  std::memcpy(R.data() + 8, ext.data(), ext.size());
  return true;
}

// ".my file.text" gives MYFILE and TEX with Perdida set: by the leading dot, the space and the cut
// extension.
void BaseAlias(const std::string& Nom, std::string& Base, std::string& Ext, bool& Perdida) {
  std::u16string u;
  De8A16(Nom, u);
  Perdida = false;
  size_t ini = 0;
  while (ini < u.size() && (u[ini] == '.' || u[ini] == ' ')) {
    ++ini;
    Perdida = true;
  }
  const size_t punto = u.find_last_of(u'.');
  // In ".profile" the only dot is a leading one, so PROFILE is the base and there is no extension.
  const bool hay_ext = punto != std::u16string::npos && punto >= ini;
  auto convierte = [&](size_t a, size_t b, size_t max) {
    std::string r;
    for (size_t i = a; i < b; ++i) {
      char16_t c = u[i];
      if (c == ' ' || c == '.') {
        Perdida = true;
        continue;
      }
      // c itself changes, so capitals alone do not set Perdida below.
      if (c >= 'a' && c <= 'z') c = char16_t(c - 'a' + 'A');
      char k = c < 0x80 ? char(c) : '_';
      if (!CaracterCorto(k)) k = '_';
      if (k != char(c)) Perdida = true;
      if (r.size() == max) {
        Perdida = true;
        break;
      }
      r += k;
    }
    return r;
  };
  Base = convierte(ini, hay_ext ? punto : u.size(), 8);
  Ext = hay_ext ? convierte(punto + 1, u.size(), 3) : "";
  if (Base.empty()) {
    Base.push_back('_');
    Perdida = true;
  }
}

TN10 Alias(const std::string& Base, const std::string& Ext, int N) {
  std::string b = Base;
  if (N > 0) {
    const std::string cola = '~' + std::to_string(N);
    // LONGNAME with N = 12 gives LONGN~12. The tail must fit in 8 characters, so N may have seven
    // digits at most.
    b = b.substr(0, 8 - cola.size()) + cola;
  }
  TN10 r;
  r.fill(' ');
  std::memcpy(r.data(), b.data(), std::min<size_t>(b.size(), 8));
  std::memcpy(r.data() + 8, Ext.data(), std::min<size_t>(Ext.size(), 3));
  return r;
}

namespace {
// Byte offsets of the 13 characters within a slot, for writing and reading alike; the gaps hold
// the order, attribute, checksum and cluster fields.
constexpr int kPos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
}

std::vector<std::array<uint8_t, 32>> RanurasLargas(const std::u16string& Nombre, uint8_t Suma) {
  // Rounded up: 13 characters fill one slot with no terminator, 14 need two.
  const size_t n = (Nombre.size() + 12) / 13;
  std::vector<std::array<uint8_t, 32>> r(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t ord = n - k;  // directory order: the last piece first
    auto& s = r[k];
    s.fill(0);
    s[0] = uint8_t(ord | (k == 0 ? 0x40 : 0));
    s[11] = 0x0F;
    s[13] = Suma;
    for (int j = 0; j < 13; ++j) {
      const size_t i = (ord - 1) * 13 + size_t(j);
      // With 14 characters, the last piece holds one character, a zero and eleven 0xFFFF.
      const char16_t c = i < Nombre.size() ? Nombre[i] : i == Nombre.size() ? 0 : 0xFFFF;
      lec::PonLe16(&s[size_t(kPos[j])], c);
    }
  }
  return r;
}

void Caracteres13(const uint8_t* Slot, char16_t (&C)[13]) {
  for (int j = 0; j < 13; ++j) C[j] = lec::Le16(Slot + kPos[j]);
}

double MomentoDOS(uint16_t Fecha, uint16_t Hora) {
  const int d = Fecha & 31, m = (Fecha >> 5) & 15, a = 1980 + (Fecha >> 9);
  static const int dias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > dias[m - 1]) return 0;
  // The table allows 29 February every year; here 2100, for one, is refused.
  if (m == 2 && d == 29 && !((a % 4 == 0 && a % 100 != 0) || a % 400 == 0)) return 0;
  int h = Hora >> 11, mi = (Hora >> 5) & 63, s = (Hora & 31) * 2;
  if (h > 23 || mi > 59 || s > 59) h = mi = s = 0;  // the date alone
  return FechaAMomento(a, m, d, h, mi, s);
}

void AhoraDOS(uint16_t& Fecha, uint16_t& Hora) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  int a = tm.tm_year + 1900;
  if (a < 1980) a = 1980;
  if (a > 2107) a = 2107;
  Fecha = uint16_t(((a - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds are stored halved. A leap second, 60, would be stored as 30 and read back as 60, and
  // MomentoDOS would then drop the whole time.
  Hora = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (std::min(tm.tm_sec, 59) / 2));
}

}  // namespace fat
