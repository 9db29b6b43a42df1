/*
 * Recognises a QL hard disk by the mark at the start of sector 0 and makes a QubIDE volume from
 * each used table entry. The constructor reads that sector raw, learns from the mark whether bytes
 * are exchanged, and only then calls Entero, whose view depends on that flag. Lengths are worked
 * out once all the starts are known.
 */
#include "schemes/ql.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/edicion.h"
#include "core/lector.h"
#include "filesystems/qubide/qubide.h"

const CDisco TPart_QL::Clase = ClaseDisco<TPart_QL>("TPart_QL");

namespace {
constexpr size_t kSector = 512;

bool LeeCero(TImagen& H, std::vector<uint8_t>& S) {
  S.assign(kSector, 0);
  return H.LSector() == 9 && H.LeeSiExiste(0, 1, S);
}
}  // namespace

std::string TPart_QL::Motivo(TImagen& H) {
  std::vector<uint8_t> b;
  if (!LeeCero(H, b)) return "no 512-byte sector 0";
  const lec::TLector<EDisco> s(b, "Tabla QL dañada");
  // This edition setting narrows the probe to exchanged media, and then byte 38 must be zero as
  // well.
  if (Edicion().QLSoloIntercambiado) {
    if (!s.Es(0, "LQ1W")) return "no \"LQ1W\" at 0";
    if (s.U8(38) != 0) {
      char h[8];
      std::snprintf(h, sizeof h, "0x%02X", s.U8(38));
      return std::string("byte 38 is ") + h + ", not 0";
    }
    return {};
  }
  if (!s.Es(0, "QLW1") && !s.Es(0, "LQ1W")) return "no \"QLW1\" or \"LQ1W\" at 0";
  return {};
}

TVolumen TPart_QL::Entero() const {
  const TVolumen v = TVolumen(*Hard).EnSectoresDe(9);
  return Flipando ? v.Transformado(&lec::Intercambia16) : v;
}

TPart_QL::TPart_QL(std::unique_ptr<TImagen> H) : TEsquemaSectores(std::move(H)) {
  std::vector<uint8_t> b(kSector, 0);
  TVolumen(*Hard).EnSectoresDe(9).Lee(0, 1, b);
  lec::TLector<EDisco> s(b, "Tabla QL dañada");
  Flipando = s.Es(0, "LQ1W");
  // The reader looks at this same buffer, so exchanging it in place puts the big-endian fields
  // below in order.
  if (Flipando) lec::Intercambia16(b);
  const uint32_t unidad = s.Be16(28);
  // Entries 0-7 at byte 48, entries 8-31 at 96: a used word and the start in units.
  std::vector<int64_t> inicios;
  std::vector<int> ranuras;  // the table's slot of each, from 1
  s.Ve(48);
  for (int i = 0; i < 32; ++i) {
    if (i == 8) s.Ve(96);
    const bool usada = s.Be16() != 0;
    const uint16_t inicio = s.Be16();
    if (usada) {
      // Starts are counted in units: a value of 3 with a unit of 64 gives sector 192.
      inicios.push_back(int64_t(uint64_t(inicio) * unidad));
      ranuras.push_back(i + 1);
    }
  }
  // The table gives no lengths: a partition runs up to the next start on the disk, or
  // to the disk's end.
  const TVolumen disco = Entero();
  for (size_t i = 0; i < inicios.size(); ++i) {
    TVolumen v = disco.Tramo(inicios[i], HastaLaSiguiente(inicios[i], inicios));
    v.Numero = ranuras[i];
    AnadeTramo(std::move(v), &TSis_QubIDE::Clase);
  }
}

void TPart_QL::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back(T("Esquema=QL"));
}
