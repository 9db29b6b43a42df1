// Reads a whole disk image through the model, in runs of 4096 sectors (one 2 MiB VHD
// block per call), and writes it to OUT when given, leaving holes for runs of zeros as
// qemu-img does. Prints seconds and MiB/s.
// Usage: pc_lee IMAGE [OUT]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/edicion.h"
#include "core/registros.h"
#include "editions/ediciones.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pc_lee IMAGE [OUT]\n");
    return 2;
  }
  UsaEdicion(EdicionImg());
  const auto t0 = std::chrono::steady_clock::now();
  try {
    auto d = AbreImagen(argv[1]);
    TImagen& im = *d->Hard;
    int out = argc > 2 ? ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    constexpr int32_t kRun = 4096;
    std::vector<uint8_t> b(im.Bytes(kRun));
    for (int64_t s = 0; s < im.NSects(); s += kRun) {
      const int32_t n = int32_t(std::min<int64_t>(kRun, im.NSects() - s));
      im.LeeSectores(s, n, b);
      if (out < 0) continue;
      constexpr size_t kTrozo = 64 << 10;
      const size_t bytes = im.Bytes(n);
      for (size_t p = 0; p < bytes; p += kTrozo) {
        const size_t k = std::min(kTrozo, bytes - p);
        const uint8_t* q = b.data() + p;
        if (q[0] == 0 && std::memcmp(q, q + 1, k - 1) == 0) continue;  // a hole
        if (::pwrite(out, q, k, off_t((uint64_t(s) << im.LSector()) + p)) < 0) return 1;
      }
    }
    if (out >= 0 &&
        (::ftruncate(out, off_t(uint64_t(im.NSects()) << im.LSector())) < 0 || ::close(out) < 0))
      return 1;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f s, %.0f MiB/s\n", t, double(im.NSects()) * im.LongSector() / t / (1 << 20));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pc_lee: %s\n", e.what());
    return 1;
  }
  return 0;
}
