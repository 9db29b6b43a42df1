#include "filesystems/iso9660/iso_fechas.h"

#include <ctime>

#include "core/transferencia.h"

namespace iso {

namespace {

bool Valida(int A, int M, int D, int H, int Mi, int S) {
  static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bisiesto = (A % 4 == 0 && A % 100 != 0) || A % 400 == 0;
  return M >= 1 && M <= 12 && D >= 1 && D <= dias[M - 1] + (M == 2 && bisiesto) && H <= 23 &&
         Mi <= 59 && S <= 59 && H >= 0 && Mi >= 0 && S >= 0;
}

// The recorded wall-clock time at GMT offset Cuartos, as the host's local time.
double Local(int A, int M, int D, int H, int Mi, int S, int8_t Cuartos) {
  if (!Valida(A, M, D, H, Mi, S)) return 0;
  // An offset outside the range the standard allows (-12:00 to +13:00) is no offset.
  const int off = Cuartos >= -48 && Cuartos <= 52 ? Cuartos : 0;
  // Seconds since 1970 of the recorded time read as UTC, less the offset.
  const double dias = FechaAMomento(A, M, D) - FechaAMomento(1970, 1, 1);
  const std::time_t t =
      std::time_t(dias) * 86400 + H * 3600 + Mi * 60 + S - std::time_t(off) * 15 * 60;
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return FechaAMomento(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
}

}  // namespace

double Momento7(std::span<const uint8_t> F) {
  if (F.size() < 7) return 0;
  return Local(1900 + F[0], F[1], F[2], F[3], F[4], F[5], int8_t(F[6]));
}

double Momento17(std::span<const uint8_t> F) {
  if (F.size() < 17) return 0;
  int v[7] = {};
  const int largo[7] = {4, 2, 2, 2, 2, 2, 2};
  size_t p = 0;
  for (int i = 0; i < 7; ++i)
    for (int k = 0; k < largo[i]; ++k, ++p) {
      if (F[p] < '0' || F[p] > '9') return 0;
      v[i] = v[i] * 10 + (F[p] - '0');
    }
  return Local(v[0], v[1], v[2], v[3], v[4], v[5], int8_t(F[16]));
}

}  // namespace iso
