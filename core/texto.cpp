/*
 * Finds the user's text in the edition's catalogue and builds messages from format strings.
 * FormatoV walks the format once, taking arguments in order, and leaves each value to Entero,
 * Numero or Cadena. The edition supplies both the catalogue and the choice of separators, so both
 * follow it when it changes.
 */
#include "core/texto.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "core/edicion.h"

const std::string& T(std::string_view Es) {
  const TEdicion& e = Edicion();
  if (e.Catalogo) {
    auto it = e.Catalogo->find(Es);
    if (it != e.Catalogo->end()) return it->second;
  }
  // Texts without a translation are shown as they are; keep one copy of each so the
  // reference stays valid (references into the map survive later insertions). An
  // image may be opened on a worker thread while the window paints, hence the lock.
  static std::mutex cerrojo;
  static std::unordered_map<std::string, std::string> propios;
  std::lock_guard<std::mutex> g(cerrojo);
  auto [it, _] = propios.try_emplace(std::string(Es), std::string(Es));
  return it->second;
}

std::string ConMiles(int64_t N) {
  const char sep = Edicion().Ingles ? ',' : '.';
  // Adding 1 before negating avoids overflow on the lowest int64_t, whose magnitude does not fit
  // in the signed type.
  uint64_t u = N < 0 ? uint64_t(-(N + 1)) + 1 : uint64_t(N);
  std::string d = std::to_string(u);
  std::string r;
  for (size_t i = 0; i < d.size(); ++i) {
    // A separator goes where a multiple of three digits remains: in 1234567, before the 2 and
    // before the 5.
    if (i && (d.size() - i) % 3 == 0) r += sep;
    r += d[i];
  }
  return N < 0 ? "-" + r : r;
}

namespace {

int64_t Entero(const TArgFormato& a) {
  if (auto p = std::get_if<int64_t>(&a)) return *p;
  if (auto p = std::get_if<double>(&a)) return int64_t(*p);
  return 0;
}

// %n: thousands separators and Prec decimals (none for an integer without a precision,
// two for a floating value), rounded.
std::string Numero(const TArgFormato& a, int Prec) {
  const double* d = std::get_if<double>(&a);
  if (!d && Prec <= 0) return ConMiles(Entero(a));
  const double v = d ? *d : double(Entero(a));
  if (Prec < 0) Prec = 2;
  // Room for the largest double: 309 digits, a point, 20 decimals and a sign.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", std::min(Prec, 20), v);
  std::string t = buf;
  if (t.find_first_not_of("-0123456789.") != std::string::npos) return t;  // inf, nan
  const bool neg = t[0] == '-';
  if (neg) t.erase(0, 1);
  const size_t punto = t.find('.');
  const std::string ent = t.substr(0, punto),
                    dec = punto == std::string::npos ? "" : t.substr(punto + 1);
  const bool ingles = Edicion().Ingles;
  std::string r;
  for (size_t i = 0; i < ent.size(); ++i) {
    if (i && (ent.size() - i) % 3 == 0) r += ingles ? ',' : '.';
    r += ent[i];
  }
  if (!dec.empty()) r += (ingles ? '.' : ',') + dec;
  // The sign is dropped when rounding leaves only zeros: -0.001 with two decimals gives 0.00 or
  // 0,00.
  return neg && r.find_first_not_of("0.,") != std::string::npos ? "-" + r : r;
}

std::string Cadena(const TArgFormato& a) {
  if (auto p = std::get_if<std::string>(&a)) return *p;
  if (auto p = std::get_if<int64_t>(&a)) return std::to_string(*p);
  return std::to_string(std::get<double>(a));
}

}  // namespace

std::string FormatoV(std::string_view Fmt, const std::vector<TArgFormato>& Args) {
  std::string r;
  size_t arg = 0;
  auto siguiente = [&]() -> const TArgFormato& {
    // Stands in for missing arguments: %s then adds nothing, and %d gives 0.
    static const TArgFormato vacio = std::string();
    return arg < Args.size() ? Args[arg++] : vacio;
  };
  for (size_t i = 0; i < Fmt.size(); ++i) {
    char c = Fmt[i];
    if (c != '%' || i + 1 == Fmt.size()) {
      r += c;
      continue;
    }
    // Optional precision: %.2d, %.0n.
    size_t j = i + 1;
    int prec = -1;
    if (Fmt[j] == '.') {
      prec = 0;
      ++j;
      while (j < Fmt.size() && Fmt[j] >= '0' && Fmt[j] <= '9') prec = prec * 10 + (Fmt[j++] - '0');
    }
    if (j >= Fmt.size()) {
      r.append(Fmt.substr(i));
      break;
    }
    char buf[64];
    switch (Fmt[j]) {
      case 'd': {
        long long v = Entero(siguiente());
        // The precision serves as a zero-padded width, and a minus sign counts in it: %.2d turns 5
        // into 05 but leaves -5 alone.
        std::snprintf(buf, sizeof buf, "%0*lld", prec < 0 ? 0 : prec, v);
        r += buf;
        break;
      }
      case 'x': {
        // The cap keeps the digits within buf. A negative value shows its two's complement, so -1
        // gives sixteen F digits.
        std::snprintf(buf, sizeof buf, "%0*llX", prec < 0 ? 0 : std::min(prec, 32),
                      (unsigned long long)Entero(siguiente()));
        r += buf;
        break;
      }
      case 'n':
        r += Numero(siguiente(), prec);
        break;
      case 's':
        r += Cadena(siguiente());
        break;
      case '%':
        r += '%';
        break;
      default:
        // An unknown letter is copied along with its percent sign, so the text loses nothing.
        r.append(Fmt.substr(i, j - i + 1));
        break;
    }
    i = j;
  }
  return r;
}
