#include "core/reserva.h"

#include <algorithm>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define SECTORAMA_RESERVA_DEL_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SECTORAMA_RESERVA_DEL_HEAP 1
#endif
#endif

namespace reserva {

#ifdef SECTORAMA_RESERVA_DEL_HEAP

void* Pide(size_t N) { return ::operator new(N); }
void Devuelve(void* P, size_t) noexcept { ::operator delete(P); }

#else

namespace {
constexpr size_t kGrano = 8;    // sizes are rounded up to it (the records' alignment)
constexpr size_t kClases = 32;  // records up to 256 bytes; larger ones use the heap
constexpr size_t kBloque = 256 << 10;

struct TLibre {
  TLibre* Sig;
};

// One per thread: a record freed on another thread joins that thread's lists.
struct TReserva {
  TLibre* Libres[kClases] = {};
  char* Actual = nullptr;
  size_t Quedan = 0;
};
thread_local TReserva R;

size_t Clase(size_t N) { return (N + kGrano - 1) / kGrano - 1; }
}  // namespace

void* Pide(size_t N) {
  const size_t c = Clase(N);
  if (N == 0 || c >= kClases) return ::operator new(N);
  if (TLibre* l = R.Libres[c]) {
    R.Libres[c] = l->Sig;
    return l;
  }
  const size_t t = (c + 1) * kGrano;
  if (R.Quedan < t) {
    // What is left of the old block goes to the free lists of the sizes it fits.
    while (R.Quedan >= kGrano) {
      const size_t k = std::min(R.Quedan / kGrano, kClases) - 1;
      auto* l = reinterpret_cast<TLibre*>(R.Actual);
      l->Sig = R.Libres[k];
      R.Libres[k] = l;
      R.Actual += (k + 1) * kGrano;
      R.Quedan -= (k + 1) * kGrano;
    }
    R.Actual = static_cast<char*>(::operator new(kBloque, std::align_val_t(16)));
    R.Quedan = kBloque;
  }
  void* p = R.Actual;
  R.Actual += t;
  R.Quedan -= t;
  return p;
}

void Devuelve(void* P, size_t N) noexcept {
  if (!P) return;
  const size_t c = Clase(N);
  if (N == 0 || c >= kClases) return ::operator delete(P);
  auto* l = static_cast<TLibre*>(P);
  l->Sig = R.Libres[c];
  R.Libres[c] = l;
}

#endif

}  // namespace reserva
