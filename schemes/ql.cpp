#include "schemes/ql.h"

#include <cstring>
#include <vector>

#include "core/edicion.h"
#include "core/lector.h"
#include "filesystems/qubide/qubide.h"

const CDisco TPart_QL::Clase = ClaseDisco<TPart_QL>("TPart_QL");

namespace {
constexpr size_t kSector = 512;

bool LeeCero(TImagen& H, std::vector<uint8_t>& S) {
  S.assign(kSector, 0);
  return H.LSector == 9 && H.LeeSiExiste(0, 1, S);
}
}  // namespace

bool TPart_QL::Detecta(TImagen& H) {
  std::vector<uint8_t> s;
  if (!LeeCero(H, s)) return false;
  if (Edicion().QLSoloIntercambiado) return std::memcmp(s.data(), "LQ1W", 4) == 0 && s[38] == 0;
  return std::memcmp(s.data(), "QLW1", 4) == 0 || std::memcmp(s.data(), "LQ1W", 4) == 0;
}

TPart_QL::TPart_QL(std::unique_ptr<TImagen> H) : TDisco(std::move(H)) {
  if (Edicion().QLSoloIntercambiado) Hard->LSector = 9;
  std::vector<uint8_t> s(kSector, 0);
  Hard->LeeSectores(0, 1, s);
  Flipando = std::memcmp(s.data(), "LQ1W", 4) == 0;
  if (Flipando) lec::Intercambia16(s);
  const uint32_t unidad = lec::Be16(&s[28]);
  for (int i = 0; i < 32; ++i) {
    const size_t o = i < 8 ? 48 + 4 * i : 64 + 4 * i;
    if (lec::Be16(&s[o]) == 0) continue;
    const int64_t lba0 = int64_t(uint64_t(lec::Be16(&s[o + 2])) * unidad);
    AnadeParticion(TSis_QubIDE::Clase, std::make_unique<TCallBack>(lba0));
  }
}

int64_t TPart_QL::Absoluto(int64_t N, const ::TCallBack* CBack) const {
  const auto* cb = dynamic_cast<const TCBParticion*>(CBack);
  const int64_t base = cb ? cb->LBA0 : 0;
  int64_t r = 0;
  if (N < 0 || __builtin_add_overflow(N, base, &r)) throw EDisco("Sector fuera del disco");
  return r;
}

void TPart_QL::LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const ::TCallBack* CBack) {
  Hard->LeeSectores(Absoluto(N, CBack), C, B);
  if (Flipando) lec::Intercambia16(B.first(std::min(B.size(), size_t(C) * kSector)));
}

void TPart_QL::EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                               const ::TCallBack* CBack) {
  const int64_t a = Absoluto(N, CBack);
  if (!Flipando) return Hard->EscribeSectores(a, C, B);
  // The caller's buffer leaves as it came: the exchange is made on a copy.
  std::vector<uint8_t> c(B.begin(), B.begin() + long(std::min(B.size(), size_t(C) * kSector)));
  lec::Intercambia16(c);
  Hard->EscribeSectores(a, C, c);
}

void TPart_QL::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back(T("Esquema=QL"));
}
