#include "core/calendario.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DiasCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}
constexpr int64_t kDias1899 = -25569;  // 1899-12-30 from 1970-01-01
}  // namespace

double FechaAMomento(int Ano, int Mes, int Dia, int Hora, int Min, int Seg) {
  return double(DiasCivil(Ano, unsigned(Mes), unsigned(Dia)) - kDias1899) +
         (Hora * 3600 + Min * 60 + Seg) / 86400.0;
}

namespace {
// The calendar date and the second of the day of a day count; false for 0 (no date)
// and for counts outside the years any medium holds.
bool MomentoACivil(double Momento, int64_t& Y, unsigned& M, unsigned& D, int64_t& S) {
  if (Momento == 0 || !std::isfinite(Momento) || std::fabs(Momento) > 3e6) return false;
  int64_t seg = std::llround(Momento * 86400.0);
  int64_t dias = seg / 86400;
  S = seg % 86400;
  if (S < 0) {
    S += 86400;
    --dias;
  }
  // Civil date from days since 1970-01-01.
  int64_t z = dias + kDias1899 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  Y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  D = doy - (153 * mp + 2) / 5 + 1;
  M = mp < 10 ? mp + 3 : mp - 9;
  Y += M <= 2;
  return true;
}
}  // namespace

std::string MomentoATexto(double Momento, char Sep) {
  int64_t y, s;
  unsigned m, d;
  if (!MomentoACivil(Momento, y, m, d, s)) return {};
  char b[40];
  std::snprintf(b, sizeof b, "%04lld-%02u-%02u%c%02lld:%02lld:%02lld", (long long)y, m, d, Sep,
                (long long)(s / 3600), (long long)(s / 60 % 60), (long long)(s % 60));
  return b;
}

bool MomentoAHora(double Momento, timespec& T) {
  int64_t y, s;
  unsigned m, d;
  if (!MomentoACivil(Momento, y, m, d, s) || y < 1900 || y > 9999) return false;
  // The media keep local time (as DOS and the QL do), as unzip and 7z take it.
  struct tm t {};
  t.tm_year = int(y - 1900);
  t.tm_mon = int(m - 1);
  t.tm_mday = int(d);
  t.tm_hour = int(s / 3600);
  t.tm_min = int(s / 60 % 60);
  t.tm_sec = int(s % 60);
  t.tm_isdst = -1;
  const time_t r = mktime(&t);
  if (r == time_t(-1) && t.tm_year != 69) return false;
  T.tv_sec = r;
  T.tv_nsec = 0;
  return true;
}
