#pragma once
// Memory for the small records a tree holds by the hundred thousand (its nodes and the
// file systems' per-entry records): carved from large blocks without a header per
// record, and reused through a free list per size. The blocks stay with the process
// and serve the next tree opened. Under the address sanitizer every record comes from
// the ordinary heap, so that a use after free is still caught.
#include <cstddef>

namespace reserva {
void* Pide(size_t N);
void Devuelve(void* P, size_t N) noexcept;
}  // namespace reserva

// In a class: its objects (and those of its subclasses) come from the reserve.
#define SECTORAMA_EN_RESERVA                                                           \
  static void* operator new(size_t N) { return reserva::Pide(N); }                     \
  static void operator delete(void* P, size_t N) noexcept { reserva::Devuelve(P, N); } \
  static_assert(true)
