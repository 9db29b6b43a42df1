// The opening cost of an image through the model: the time to build the whole tree,
// the heap it holds per entry (on the first opening, when the heap is new), and the
// time to free it again. Times are the best of RUNS openings; the first one's too.
// Usage: abre IMAGE [RUNS [EDITION]]   (EDITION as --edition takes it; default img)
//   prints "entries seconds first-seconds bytes/entry free-seconds"
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/edicion.h"
#include "core/registros.h"
#include "core/transferencia.h"
#include "editions/ediciones.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: abre IMAGE [RUNS [EDITION]]\n");
    return 2;
  }
  const TEdicion* ed = argc > 3 ? EdicionPorNombre(argv[3]) : &EdicionImg();
  if (!ed) return 2;
  UsaEdicion(*ed);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  using Reloj = std::chrono::steady_clock;
  double mejor = 1e9, libera = 1e9, primera = 0;
  int64_t entradas = 0, bytes = 0;
  try {
    for (int r = 0; r < runs; ++r) {
      const auto m0 = mallinfo2();
      const auto t0 = Reloj::now();
      auto d = AbreImagen(argv[1]);
      const auto t1 = Reloj::now();
      const auto m1 = mallinfo2();
      if (r == 0) {
        bytes = int64_t(m1.uordblks + m1.hblkhd) - int64_t(m0.uordblks + m0.hblkhd);
        primera = std::chrono::duration<double>(t1 - t0).count();
      }
      entradas = 0;
      for (auto& p : d->Particiones) entradas += CuentaEntradas(p->Root());
      d.reset();
      const auto t2 = Reloj::now();
      mejor = std::min(mejor, std::chrono::duration<double>(t1 - t0).count());
      libera = std::min(libera, std::chrono::duration<double>(t2 - t1).count());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%lld %.4f %.4f %lld %.4f\n", (long long)entradas, mejor, primera,
              (long long)(bytes / std::max<int64_t>(entradas, 1)), libera);
  return 0;
}
