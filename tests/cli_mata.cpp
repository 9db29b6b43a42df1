// Preloaded into the command line by the kill sweeps: the process dies by SIGKILL, with
// nothing flushed or unwound, at its N-th pwrite (N from SECTORAMA_MATA_EN, from 0).
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

extern "C" ssize_t pwrite(int Fd, const void* B, size_t N, off_t Pos) {
  static long quedan = [] {
    const char* e = std::getenv("SECTORAMA_MATA_EN");
    return e ? std::atol(e) : -1L;
  }();
  if (quedan >= 0 && quedan-- == 0) ::raise(SIGKILL);
  static auto real =
      reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pwrite"));
  return real(Fd, B, N, Pos);
}
