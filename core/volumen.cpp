/*
 * Maps sector numbers of a volume onto byte positions of the medium and moves the bytes through
 * the image. Tramo, EnSectoresDe and Transformado return altered copies that point at the same
 * image, which must outlive them. Lee and Escribe let Posicion check the request and give its byte
 * position; LeeBytes then copes with positions off the medium's sector boundaries, while Escribe
 * refuses them. A stored transformation runs after a read and before a write.
 */
#include "core/volumen.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/modelo.h"

namespace {
constexpr size_t kRebote = 1 << 20;  // bytes per read through the bounce buffer
}

TVolumen::TVolumen(TImagen& Medio)
    : Medio_(&Medio),
      Bytes_(uint64_t(std::max<int64_t>(Medio.Capacidad(), 0)) << Medio.LSector()),
      LSector_(Medio.LSector()),
      Entero_(true) {
  NombresShiftJIS = Medio.NombresShiftJIS();
}

// With 512-byte sectors, Tramo(63, 100) of the whole image starts at byte 32256 and holds 51200
// bytes. The write flag and the transformation are inherited; Tipo and Numero are cleared.
TVolumen TVolumen::Tramo(int64_t Primero, int64_t Cuantos) const {
  TVolumen r = *this;
  r.Entero_ = false;
  r.Tipo.clear();
  r.Numero = 0;
  const uint64_t desde = uint64_t(std::max<int64_t>(Primero, 0));
  // Byte positions that do not fit 64 bits lie on no medium: such a range is empty and
  // sits past every end.
  if (desde > (UINT64_MAX >> LSector_) ||
      __builtin_add_overflow(Inicio_, desde << LSector_, &r.Inicio_)) {
    r.Inicio_ = UINT64_MAX;
    r.Bytes_ = 0;
    return r;
  }
  if (Cuantos < 0) {
    // Counted from this volume's start, as Bytes_ is, so Inicio_ stays out of it; a start past the
    // end gives an empty volume.
    const uint64_t d = desde << LSector_;
    r.Bytes_ = d < Bytes_ ? Bytes_ - d : 0;
  } else {
    const uint64_t n = uint64_t(Cuantos);
    r.Bytes_ = n > ((UINT64_MAX - r.Inicio_) >> LSector_) ? UINT64_MAX - r.Inicio_ : n << LSector_;
  }
  return r;
}

TVolumen TVolumen::EnSectoresDe(int32_t L) const {
  TVolumen r = *this;
  // Keeps the unit between 1 byte and 1 MiB, so that an odd L cannot make the shifts by LSector_
  // invalid.
  r.LSector_ = std::clamp(L, 0, 20);
  return r;
}

TVolumen TVolumen::Transformado(TTransforma T) const {
  TVolumen r = *this;
  r.Transforma_ = T;
  return r;
}

int64_t TVolumen::SectorInicial() const {
  return Medio_ ? int64_t(std::min<uint64_t>(Inicio_ >> Medio_->LSector(), INT64_MAX)) : 0;
}

int64_t TVolumen::SectoresEnMedio() const {
  if (!Medio_) return 0;
  const uint64_t medio = uint64_t(std::max<int64_t>(Medio_->Capacidad(), 0)) << Medio_->LSector();
  const uint64_t hay = Inicio_ < medio ? std::min(medio - Inicio_, Bytes_) : 0;
  return int64_t(hay >> LSector_);
}

size_t TVolumen::BytesDe(int32_t C) const {
  if (C < 0) throw EDisco("Petición de sectores no válida");
  return size_t(C) << LSector_;
}

bool TVolumen::RW() const { return RW_ && Medio_ && Medio_->RW(); }

bool TVolumen::Contiene(int64_t N, int64_t C) const {
  const int64_t t = Sectores();
  // Subtracting avoids the overflow that N + C could hit; N == t passes only with C == 0.
  return N >= 0 && C >= 0 && N <= t && C <= t - N;
}

uint64_t TVolumen::Posicion(int64_t N, int32_t C, size_t Tam) const {
  if (!Medio_) throw EDisco(T("No hay medio"));
  // The whole image's own checks name its sectors; a partition names its own.
  if (!Entero_ && N >= 0 && C >= 0 && !Contiene(N, C))
    throw EDisco(Formato(T("Sector %d fuera de la partición (%d sectores)"),
                         std::max(N, Sectores()), Sectores()));
  if (N < 0 || C < 0 || Tam < BytesDe(C)) throw EDisco("Petición de sectores no válida");
  uint64_t p = 0;
  // The end of the transfer, not just its start, must fit a signed 64-bit position.
  if (uint64_t(N) > (UINT64_MAX >> LSector_) ||
      __builtin_add_overflow(Inicio_, uint64_t(N) << LSector_, &p) ||
      p > uint64_t(INT64_MAX) - (uint64_t(C) << LSector_))
    throw EDisco(Formato("Sector fuera del disco: %d", N));
  return p;
}

void TVolumen::LeeBytes(uint64_t P, std::span<uint8_t> B) const {
  TImagen& m = *Medio_;
  const int32_t ml = m.LSector();
  const uint64_t ms = uint64_t(1) << ml;
  if (P % ms == 0 && B.size() % ms == 0) {
    m.LeeSectores(int64_t(P >> ml), int32_t(B.size() >> ml), B);
    return;
  }
  // Not on the medium's sector boundaries: the sectors that hold the bytes, a run at a
  // time, and the bytes out of them.
  std::vector<uint8_t> s;
  for (size_t hecho = 0; hecho < B.size();) {
    // For 512 bytes at P = 2560 on 2048-byte sectors, primero is 1, salto 512 and n 1: one sector
    // is read and its bytes 512 to 1023 are copied.
    const uint64_t desde = P + hecho;
    const uint64_t primero = desde >> ml;
    const uint64_t salto = desde - (primero << ml);
    const uint64_t quiero = std::min<uint64_t>(B.size() - hecho, kRebote);
    const uint64_t n = (salto + quiero + ms - 1) >> ml;
    s.assign(size_t(n << ml), 0);
    m.LeeSectores(int64_t(primero), int32_t(n), s);
    const size_t c = size_t(std::min<uint64_t>(quiero, (n << ml) - salto));
    std::memcpy(B.data() + hecho, s.data() + salto, c);
    hecho += c;
  }
}

void TVolumen::Lee(int64_t N, int32_t C, std::span<uint8_t> B) const {
  const uint64_t p = Posicion(N, C, B.size());
  const auto b = B.first(BytesDe(C));
  if (b.empty()) return;
  LeeBytes(p, b);
  if (Transforma_) Transforma_(b);
}

void TVolumen::Escribe(int64_t N, int32_t C, std::span<const uint8_t> B, TEscritura Modo) const {
  const uint64_t p = Posicion(N, C, B.size());
  if (!RW_) throw EImagen(T("Imágen de sólo lectura"));
  TImagen& m = *Medio_;
  const int32_t ml = m.LSector();
  const size_t n = BytesDe(C);
  if (n == 0) return;
  // Position and length are tested, not the unit: four 512-byte sectors starting on a 2048-byte
  // boundary pass, a single one does not.
  if (p % (uint64_t(1) << ml) != 0 || n % (size_t(1) << ml) != 0)
    throw EDisco(T("No se escribe en sectores más pequeños que los del medio"));
  if (!Transforma_) return m.EscribeSectores(int64_t(p >> ml), int32_t(n >> ml), B.first(n), Modo);
  // The transformation works in place and B belongs to the caller, so a copy is changed.
  std::vector<uint8_t> copia(B.begin(), B.begin() + long(n));
  Transforma_(copia);
  m.EscribeSectores(int64_t(p >> ml), int32_t(n >> ml), copia, Modo);
}

// A range outside the volume is ignored without an error, unlike in Lee and Escribe.
void TVolumen::Libera(int64_t N, int64_t C) const {
  if (!Medio_ || !Contiene(N, C) || C > INT32_MAX) return;
  const uint64_t p = Posicion(N, int32_t(C), BytesDe(int32_t(C)));
  const int32_t ml = Medio_->LSector();
  const uint64_t ms = uint64_t(1) << ml;
  // Every medium sector the range touches.
  const uint64_t fin = p + BytesDe(int32_t(C));
  Medio_->Libera(int64_t(p >> ml), int64_t((fin + ms - 1) / ms - (p >> ml)));
}

// Only EModelo exceptions become false. After a failed read B may already hold part of the data.
bool TVolumen::LeeSiExiste(int64_t N, int32_t C, std::span<uint8_t> B) const {
  if (!Medio_ || N < 0 || C < 0 || B.size() < BytesDe(C)) return false;
  if (!Entero_ && !Contiene(N, C)) return false;
  try {
    Lee(N, C, B);
    return true;
  } catch (const EModelo&) {
    return false;
  }
}
