#include "core/texto.h"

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
  uint64_t u = N < 0 ? uint64_t(-(N + 1)) + 1 : uint64_t(N);
  std::string d = std::to_string(u);
  std::string r;
  for (size_t i = 0; i < d.size(); ++i) {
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
        std::snprintf(buf, sizeof buf, "%0*lld", prec < 0 ? 0 : prec, v);
        r += buf;
        break;
      }
      case 'x': {
        std::snprintf(buf, sizeof buf, "%llX", (unsigned long long)Entero(siguiente()));
        r += buf;
        break;
      }
      case 'n':
        r += ConMiles(Entero(siguiente()));
        break;
      case 's':
        r += Cadena(siguiente());
        break;
      case '%':
        r += '%';
        break;
      default:
        r.append(Fmt.substr(i, j - i + 1));
        break;
    }
    i = j;
  }
  return r;
}
