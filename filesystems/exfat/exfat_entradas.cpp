/*
 * Converts between the 32-byte entries of a directory and a TConjunto, and between packed
 * timestamps and day counts. LeeConjunto checks the set's extent, in-use bits and checksum before
 * it touches C, while Entradas derives the entry count, name hash and checksum anew from the
 * fields. A set is therefore changed by reading it, editing the struct and encoding it again. The
 * set checksum and the name hash share one rotating 16-bit sum, Rota.
 */
#include "filesystems/exfat/exfat_entradas.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "core/lector.h"
#include "core/transferencia.h"

namespace exf {

namespace {
constexpr double kDias1970 = 25569;  // 1970-01-01 as the model's day count
// Rotates right by one bit, then adds B modulo 0x10000: S = 0x0001 with B = 5 gives 0x8005.
uint16_t Rota(uint16_t S, uint8_t B) { return uint16_t(((S & 1) ? 0x8000 : 0) + (S >> 1) + B); }
}  // namespace

uint16_t SumaConjunto(std::span<const uint8_t> Set) {
  uint16_t s = 0;
  // Bytes 2 and 3 hold the checksum itself; skipping them lets the same sum serve for filling the
  // field and for verifying it.
  for (size_t i = 0; i < Set.size(); ++i)
    if (i != 2 && i != 3) s = Rota(s, Set[i]);
  return s;
}

uint16_t HashNombre(std::u16string_view Subido) {
  uint16_t s = 0;
  for (char16_t c : Subido) {
    s = Rota(s, uint8_t(c));
    s = Rota(s, uint8_t(c >> 8));
  }
  return s;
}

bool LeeConjunto(std::span<const uint8_t> D, size_t I, TConjunto& C, size_t& N,
                 std::string& Motivo) {
  N = 1;
  const lec::TLector<> l(D, "");
  const uint64_t p = uint64_t(I) * kEntrada;
  if (!l.Cabe(p, 2 * kEntrada)) {
    Motivo = "the set runs past the directory's end";
    return false;
  }
  // At least two secondaries are needed: the stream extension and one name entry.
  const uint8_t secundarias = l.U8(p + 1);
  if (secundarias < 2 || !l.Cabe(p, (uint64_t(secundarias) + 1) * kEntrada)) {
    Motivo = "secondary count " + std::to_string(secundarias);
    return false;
  }
  // Every secondary in use, else the set ends early and the next entries are looked at
  // on their own.
  for (size_t k = 1; k <= secundarias; ++k) {
    const uint8_t t = l.U8(p + k * kEntrada);
    if ((t & 0xC0) != 0xC0) {
      // Skips the file entry and the k - 1 good secondaries, so that scanning resumes at the entry
      // that broke the set.
      N = k;
      Motivo = "the set ends after " + std::to_string(k - 1) + " secondary entries";
      return false;
    }
  }
  N = size_t(secundarias) + 1;
  const auto set = l.Trozo(p, N * kEntrada);
  if (SumaConjunto(set) != l.Le16(p + 2)) {
    Motivo = "set checksum";
    return false;
  }
  const uint64_t f = p + kEntrada;  // the stream extension
  const uint8_t largo = l.U8(f + 3);
  // Rounded up at 15 characters an entry: a name of 16 gives (16 + 14) / 15 = 2.
  const size_t nombres = (size_t(largo) + 14) / 15;
  if (l.U8(f) != kFlujo || largo == 0 || nombres + 1 > secundarias) {
    Motivo = "no stream extension with a name";
    return false;
  }
  // From here on C is overwritten, and a missing name entry still returns false with C partly
  // filled.
  C = {};
  C.Atributos = l.Le16(p + 4);
  C.Crea = l.Le32(p + 8);
  C.Modifica = l.Le32(p + 12);
  C.Accede = l.Le32(p + 16);
  C.Crea10 = l.U8(p + 20);
  C.Modifica10 = l.U8(p + 21);
  C.CreaUtc = l.U8(p + 22);
  C.ModificaUtc = l.U8(p + 23);
  C.AccedeUtc = l.U8(p + 24);
  C.Banderas = l.U8(f + 1);
  C.Hash = l.Le16(f + 4);
  C.Validos = l.Le64(f + 8);
  C.Cluster = l.Le32(f + 20);
  C.Largo = l.Le64(f + 24);
  for (size_t k = 0; k < nombres; ++k) {
    const uint64_t e = f + (k + 1) * kEntrada;
    if (l.U8(e) != kNombre) {
      Motivo = "name entry " + std::to_string(k + 1) + " missing";
      return false;
    }
    for (size_t j = 0; j < 15 && C.Nombre.size() < largo; ++j)
      C.Nombre.push_back(char16_t(l.Le16(e + 2 + 2 * j)));
  }
  // Whatever follows the name entries is kept byte for byte, so that Entradas can put it back at
  // the set's end.
  const uint64_t otras = f + (nombres + 1) * kEntrada;
  const auto resto = l.Trozo(otras, p + N * kEntrada - otras);
  C.Otras.assign(resto.begin(), resto.end());
  if (C.Validos > C.Largo) C.Validos = C.Largo;
  return true;
}

std::vector<uint8_t> Entradas(TConjunto C, const TMayusculas& M) {
  const size_t n = C.Entradas();
  std::vector<uint8_t> r(n * kEntrada, 0);
  uint8_t* e = r.data();
  e[0] = kFichero;
  e[1] = uint8_t(n - 1);
  lec::PonLe16(e + 4, C.Atributos);
  lec::PonLe32(e + 8, C.Crea);
  lec::PonLe32(e + 12, C.Modifica);
  lec::PonLe32(e + 16, C.Accede);
  e[20] = C.Crea10;
  e[21] = C.Modifica10;
  e[22] = C.CreaUtc;
  e[23] = C.ModificaUtc;
  e[24] = C.AccedeUtc;
  uint8_t* f = e + kEntrada;
  f[0] = kFlujo;
  f[1] = C.Banderas;
  f[3] = uint8_t(C.Nombre.size());
  // Computed from the name, so C.Hash is ignored and a renamed set needs no update of it.
  lec::PonLe16(f + 4, HashNombre(M.Sube(C.Nombre)));
  for (int k = 0; k < 8; ++k) f[8 + k] = uint8_t(C.Validos >> (8 * k));
  lec::PonLe32(f + 20, C.Cluster);
  for (int k = 0; k < 8; ++k) f[24 + k] = uint8_t(C.Largo >> (8 * k));
  for (size_t i = 0; i < C.Nombre.size(); ++i) {
    // Character 15 opens the second name entry: 15 / 15 + 1 = 2 entries past the stream extension,
    // at byte 2.
    uint8_t* ne = f + (i / 15 + 1) * kEntrada;
    ne[0] = kNombre;
    lec::PonLe16(ne + 2 + 2 * (i % 15), C.Nombre[i]);
  }
  std::copy(C.Otras.begin(), C.Otras.end(), r.end() - long(C.Otras.size()));
  lec::PonLe16(e + 2, SumaConjunto(r));
  return r;
}

double Momento(uint32_t Stamp, uint8_t Cent, uint8_t Utc) {
  // From the top: 7 bits of years since 1980, 4 of month, 5 of day, then 5 of hour, 6 of minute
  // and 5 of two-second steps. 0x5A210000 is 2025-01-01 at midnight.
  const int a = 1980 + int(Stamp >> 25), m = (Stamp >> 21) & 15, d = (Stamp >> 16) & 31;
  const int h = (Stamp >> 11) & 31, mi = (Stamp >> 5) & 63, s = int(Stamp & 31) * 2;
  static const int dias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > dias[m - 1]) return 0;
  if (m == 2 && d == 29 && !((a % 4 == 0 && a % 100 != 0) || a % 400 == 0)) return 0;
  // A bad time under a good date keeps the date, at midnight and without its offset.
  if (h > 23 || mi > 59 || s > 59) return FechaAMomento(a, m, d);
  // Up to 1.99 s, which restores the odd second that the two-second steps lose.
  const double extra = Cent < 200 ? Cent / 100.0 : 0;
  const double local = FechaAMomento(a, m, d, h, mi, s) + extra / 86400;
  if (!(Utc & 0x80)) return local;
  // Kept with its offset from UTC: the same instant in the host's local time.
  const int desfase = (Utc & 0x40) ? int(Utc & 0x7F) - 128 : int(Utc & 0x7F);
  // The offset is a signed 7-bit count of quarter hours: 0xFC gives 124 - 128 = -4, so UTC is an
  // hour ahead of local.
  const double utc = local - desfase * 15 / 1440.0;
  const double seg = std::floor((utc - kDias1970) * 86400);
  const std::time_t t = std::time_t(seg);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return local;
  const double frac = (utc - kDias1970) * 86400 - seg;
  return FechaAMomento(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec) +
         frac / 86400;
}

void Ahora(uint32_t& Stamp, uint8_t& Cent, uint8_t& Utc) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  int a = tm.tm_year + 1900;
  // The seven year bits reach 1980 + 127 = 2107.
  a = a < 1980 ? 1980 : a > 2107 ? 2107 : a;
  // A leap second would be stored as 60, which Momento refuses as a time.
  const int s = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  Stamp = uint32_t(a - 1980) << 25 | uint32_t(tm.tm_mon + 1) << 21 | uint32_t(tm.tm_mday) << 16 |
          uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(s / 2);
  // Second 37 and 450 ms store 18 in the stamp and 100 + 45 = 145 here.
  Cent = uint8_t((s & 1) * 100 + ts.tv_nsec / 10000000);
  long q = tm.tm_gmtoff / 900;
  // Clamped to what seven signed bits hold; five hours behind UTC is -20, stored as 0xEC with the
  // valid bit.
  q = q < -64 ? -64 : q > 63 ? 63 : q;
  Utc = uint8_t(0x80 | (q & 0x7F));
}

}  // namespace exf
