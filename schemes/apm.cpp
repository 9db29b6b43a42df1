#include "schemes/apm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/lector.h"
#include "core/sistema_no.h"
#include "filesystems/hfsplus/hfsplus.h"

const CDisco TPart_APM::Clase = ClaseDisco<TPart_APM>("TPart_APM");

namespace {

constexpr uint32_t kBloque = 512;
// Status bits of an entry in use: valid, allocated, readable.
constexpr uint32_t kUsada = 0x01 | 0x02 | 0x10;

bool EsDescriptor(std::span<const uint8_t> B) {
  return B[0] == 'E' && B[1] == 'R' && lec::Be16(&B[2]) == kBloque;
}

}  // namespace

std::string TPart_APM::Motivo(TImagen& H) {
  if (H.LSector() != 9 && H.LSector() != 11)
    return "sectors of " + std::to_string(H.LongSector()) + " bytes";
  std::vector<uint8_t> s(H.LongSector(), 0);
  if (!H.LeeSiExiste(0, 1, s)) return "no sector 0";
  if (!EsDescriptor(s)) return "no \"ER\" driver descriptor of 512-byte blocks at 0";
  return {};
}

TVolumen TPart_APM::Entero() const {
  TVolumen v = TVolumen(*Hard).EnSectoresDe(9);
  v.QuitaEscritura();
  return v;
}

TPart_APM::TPart_APM(std::unique_ptr<TImagen> H) : TDisco(std::move(H)) {
  if (Hard->LSector() != 9 && Hard->LSector() != 11) throw EDisco("APM pocho o no 512B");
  const TVolumen disco = Entero();
  std::vector<uint8_t> b(kBloque, 0);
  disco.Lee(0, 1, b);
  if (!EsDescriptor(b)) throw EDisco("APM pocho o no 512B");

  // The map's blocks, as far as the image reaches; the rest stays zero and so ends the
  // walk (no entry there has "PM").
  std::vector<uint8_t> mapa(size_t(kMaxEntradas) * kBloque, 0);
  const int64_t hay = disco.Sectores();
  const int32_t leidos =
      hay <= 0 ? kMaxEntradas : int32_t(std::clamp<int64_t>(hay - 1, 0, kMaxEntradas));
  if (leidos > 0) disco.Lee(1, leidos, mapa);
  const lec::TLector<EDisco> m(mapa, "Mapa APM dañado");
  const uint32_t cuantas = std::min<uint32_t>(m.Be32(4), kMaxEntradas);
  std::vector<std::pair<int64_t, int64_t>> tramos;  // blocks [start, end) of each opened
  for (uint32_t i = 0; i < cuantas; ++i) {
    const lec::TLector<EDisco> e = m.Sub(size_t(i) * kBloque, kBloque);
    if (!e.Es(0, "PM")) break;
    if ((e.Be32(88) & kUsada) != kUsada) continue;
    std::string t = e.Cadena(48, 32);
    t.resize(strnlen(t.c_str(), 32));
    if (t != "Apple_HFS" && t != "Apple_HFSX") continue;
    const int64_t ini = int64_t(e.Be32(8)), largo = int64_t(e.Be32(12));
    // The map's count, never past the disk's end.
    TVolumen v = disco.Tramo(ini, std::clamp<int64_t>(hay - ini, 0, largo));
    v.Numero = int(i + 1);  // the map entry, as pdisk and parted number them
    v.Tipo = t;
    // Real maps never overlap: a map that names one volume many times costs one tree.
    const int64_t fin = ini + std::max<int64_t>(largo, 1);
    size_t otra = 0;
    for (size_t k = 0; k < tramos.size() && !otra; ++k)
      if (ini < tramos[k].second && tramos[k].first < fin) otra = k + 1;
    if (otra) {
      const std::string m = Formato(T("se solapa con la partición %d"), int64_t(otra));
      Registra(Formato("Partición %d: ", int64_t(Particiones.size() + 1)) + m);
      Particiones.push_back(std::make_unique<TSis_No>(*this, std::move(v), m));
      tramos.push_back({0, 0});
      continue;
    }
    tramos.push_back({ini, fin});
    // A volume that fails to open shows as the null file system with its error; the
    // disk's other partitions stay usable.
    AnadeParticion(TSis_HFSPlus::ClaseApple(*this, v), std::move(v));
  }
  if (Particiones.empty()) AnadeParticion(TSis_No::Clase, disco);
}

void TPart_APM::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back("Esquema=APM");
}
