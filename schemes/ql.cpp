#include "schemes/ql.h"

#include <algorithm>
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

TPart_QL::TPart_QL(std::unique_ptr<TImagen> H) : TEsquemaSectores(std::move(H)) {
  if (Edicion().QLSoloIntercambiado) Hard->LSector = 9;
  std::vector<uint8_t> s(kSector, 0);
  Hard->LeeSectores(0, 1, s);
  Flipando = std::memcmp(s.data(), "LQ1W", 4) == 0;
  if (Flipando) lec::Intercambia16(s);
  const uint32_t unidad = lec::Be16(&s[28]);
  std::vector<int64_t> inicios;
  for (int i = 0; i < 32; ++i) {
    const size_t o = i < 8 ? 48 + 4 * i : 64 + 4 * i;
    if (lec::Be16(&s[o]) != 0) inicios.push_back(int64_t(uint64_t(lec::Be16(&s[o + 2])) * unidad));
  }
  // The table gives no lengths: a partition runs up to the next start on the disk, or
  // to the disk's end.
  for (int64_t lba0 : inicios)
    AnadeTramo(std::make_unique<TCallBack>(lba0, HastaLaSiguiente(lba0, inicios)),
               &TSis_QubIDE::Clase);
}

void TPart_QL::Convierte(std::span<uint8_t> B) const { lec::Intercambia16(B); }

void TPart_QL::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back(T("Esquema=QL"));
}
