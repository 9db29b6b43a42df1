// The virtual controller's commands, with the status bytes a real controller gives.
#include "hardware/fdc_virtual.h"

#include <algorithm>
#include <cstring>

#include "core/lector.h"

namespace fdc {

namespace {

// ST0
constexpr uint8_t kAnormal = 0x40;  // abnormal termination
constexpr uint8_t kFinSeek = 0x20;  // seek end
constexpr uint8_t kEquipo = 0x10;   // equipment check
// ST1
constexpr uint8_t kMA = 0x01;  // missing address mark
constexpr uint8_t kNW = 0x02;  // not writable
constexpr uint8_t kND = 0x04;  // no data
constexpr uint8_t kOR = 0x10;  // overrun
constexpr uint8_t kDE = 0x20;  // CRC error
// ST2
constexpr uint8_t kMD = 0x01;  // missing data address mark
constexpr uint8_t kBC = 0x02;  // bad cylinder
constexpr uint8_t kWC = 0x10;  // wrong cylinder
constexpr uint8_t kDD = 0x20;  // CRC error in the data field

constexpr uint32_t kVuelta = 200000;  // microseconds per revolution at 300 rpm

// Bytes a track holds in one revolution at this rate code and encoding.
size_t CapacidadPista(uint8_t Rate, bool MFM) {
  static const size_t kBits[4] = {500000, 300000, 250000, 1000000};
  return kBits[Rate & 3] / 5 / 8 / (MFM ? 1 : 2);
}
// What every sector costs besides its data: sync, address marks, ID, CRCs, gap 2.
size_t CosteSector(bool MFM) { return MFM ? 62 : 33; }

}  // namespace

bool VelocidadCasa(uint8_t Rate, uint8_t V) {
  switch (V) {
    case 2:
      return Rate == 0;
    case 3:
      return Rate == 3;
    default:  // double density (or unknown): 250 kbit/s, or 300 in a high-density drive
      return Rate == 1 || Rate == 2;
  }
}

bool TUnidadVirtual::Falla(uint8_t Cabeza, int Unidad, uint8_t ST1, uint8_t ST2,
                           const pst::TIdSector& Id) {
  Ultimo = {uint8_t(kAnormal | (Cabeza & 1) << 2 | (Unidad & 3)), ST1, ST2, Id.C, Id.H, Id.R, Id.N};
  return false;
}

TPistaVirtual* TUnidadVirtual::Legible(uint8_t Flags, uint8_t Cabeza) {
  TPistaVirtual* p = Disco.Pista(Cilindro, Cabeza & 1);
  if (!p || p->Sectores.empty()) return nullptr;
  const bool mfm = (Flags & kMFM) != 0;
  const bool pistaMFM = p->Modo != 1;
  if (mfm != pistaMFM || !VelocidadCasa(Rate, p->Velocidad)) return nullptr;
  return p;
}

bool TUnidadVirtual::Llama(int Unidad, uint32_t Codigo, std::span<const uint8_t> Entrada,
                           std::span<uint8_t> Salida) {
  const uint8_t u = uint8_t(Unidad & 3);
  switch (Codigo) {
    case kVersionControlador:
      if (Salida.size() < 1) return false;
      Salida[0] = 0x90;  // an enhanced controller
      return true;
    case kPartId:
      if (Salida.size() < 1) return false;
      Salida[0] = 0x41;
      return true;
    case kInfoControlador: {
      if (Salida.size() < kInfo) return false;
      std::fill(Salida.begin(), Salida.begin() + kInfo, 0);
      Salida[0] = 5;     // 82077AA
      Salida[1] = 0x0F;  // 250K, 300K, 500K, 1M
      return true;
    }
    case kVelocidad:
      if (Entrada.size() < 1 || Entrada[0] > 3) return false;
      Rate = Entrada[0];
      return true;
    case kReset:
      Ultimo = {uint8_t(0xC0 | u), 0, 0, uint8_t(Cilindro), 0, 0, 0};
      return true;
    case kResultado:
      if (Salida.size() < sizeof Ultimo) return false;
      std::memcpy(Salida.data(), &Ultimo, sizeof Ultimo);
      return true;
    case kSeek: {
      if (Entrada.size() < 2) return false;
      const uint8_t c = Entrada[0], h = Entrada[1] & 1;
      if (c > kMaxCilindro) {
        Ultimo = {
            uint8_t(kAnormal | kFinSeek | kEquipo | h << 2 | u), 0, 0, uint8_t(Cilindro), h, 0, 0};
        return false;
      }
      Cilindro = c;
      Ultimo = {uint8_t(kFinSeek | h << 2 | u), 0, 0, c, h, 0, 0};
      return true;
    }
    case kRecalibra:
      Cilindro = 0;
      Ultimo = {uint8_t(kFinSeek | u), 0, 0, 0, 0, 0, 0};
      return true;
    case kLeeDatos:
    case kEscribeDatos:
      return Transfiere(Unidad, Codigo == kEscribeDatos, Entrada, Salida);
    case kFormateaPista:
      return Formatea(Unidad, Entrada);
    case kEscaneoTemporizado:
      return Escanea(Unidad, Entrada, Salida);
    default:
      return false;
  }
}

bool TUnidadVirtual::Transfiere(int Unidad, bool Escribe, std::span<const uint8_t> Bloque,
                                std::span<uint8_t> Datos) {
  if (Bloque.size() < kBloqueTransferencia) return false;
  const uint8_t flags = Bloque[0], cabeza = Bloque[1] & 1;
  const pst::TIdSector id{Bloque[2], Bloque[3], Bloque[4], Bloque[5]};
  const size_t largo = size_t(128) << std::min<uint8_t>(id.N, 8);
  if (Datos.size() < largo) return false;
  if (Escribe && Disco.Protegido) return Falla(cabeza, Unidad, kNW, 0, id);
  TPistaVirtual* p = Legible(flags, cabeza);
  if (!p) return Falla(cabeza, Unidad, kMA, 0, id);
  TSectorVirtual* s = nullptr;
  uint8_t st2 = 0;
  for (auto& x : p->Sectores) {
    if (x.Id.R != id.R || x.Id.H != id.H || x.Id.N != id.N) continue;
    if (x.Id.C == id.C) {
      s = &x;
      break;
    }
    st2 |= x.Id.C == 0xFF ? kBC : kWC;
  }
  if (!s) return Falla(cabeza, Unidad, kND, st2, id);
  if ((s->ST1 & kDE) && !(s->ST2 & kDD)) return Falla(cabeza, Unidad, kDE | kND, 0, id);  // ID CRC
  if (!Escribe && ((s->ST1 & kMA) || (s->ST2 & kMD))) return Falla(cabeza, Unidad, kMA, kMD, id);
  if (Escribe) {
    // The track must still fit one revolution and one block of the image.
    size_t datos = 0;
    for (auto& x : p->Sectores) datos += &x == s ? largo : x.Datos.size();
    if (256 + datos + p->Sectores.size() > kMaxBloquePista)
      return Falla(cabeza, Unidad, kOR, 0, id);
    s->Datos.assign(Datos.begin(), Datos.begin() + ptrdiff_t(largo));
    s->ST1 &= uint8_t(~(kDE | kMA | kND));
    s->ST2 &= uint8_t(~(kDD | kMD));
    Cambiado = true;
  } else {
    const size_t hay = std::min(largo, s->Datos.size());
    std::copy_n(s->Datos.begin(), hay, Datos.begin());
    std::fill(Datos.begin() + ptrdiff_t(hay), Datos.begin() + ptrdiff_t(largo), 0);
    if (s->ST2 & kDD) return Falla(cabeza, Unidad, kDE, kDD, id);  // data transferred, CRC bad
  }
  // A real controller ends a one-sector transfer pointing at the next sector.
  Ultimo = {uint8_t(cabeza << 2 | (Unidad & 3)),
            0,
            uint8_t(s->ST2 & 0x40),
            id.C,
            id.H,
            uint8_t(id.R + 1),
            id.N};
  return true;
}

bool TUnidadVirtual::Formatea(int Unidad, std::span<const uint8_t> Bloque) {
  if (Bloque.size() < kCabeceraFormato) return false;
  const uint8_t flags = Bloque[0], cabeza = Bloque[1] & 1, n = Bloque[2], cuenta = Bloque[3];
  const pst::TIdSector nada{uint8_t(Cilindro), cabeza, 0, n};
  if (!lec::Cabe(kCabeceraFormato, size_t(cuenta) * 4, Bloque.size())) return false;
  if (Disco.Protegido) return Falla(cabeza, Unidad, kNW, 0, nada);
  const bool mfm = (flags & kMFM) != 0;
  const size_t largo = size_t(128) << std::min<uint8_t>(n, 8);
  // What one revolution holds at this rate; a longer format overruns.
  if (cuenta * (largo + CosteSector(mfm)) > CapacidadPista(Rate, mfm) || cuenta > 29)
    return Falla(cabeza, Unidad, kOR, 0, nada);
  TPistaVirtual& p = Disco.CreaPista(Cilindro, cabeza);
  p = {};
  p.Velocidad = Rate == 0 ? 2 : Rate == 3 ? 3 : 1;
  p.Modo = mfm ? 2 : 1;
  p.N = n;
  p.Gap3 = Bloque[4];
  p.Relleno = Bloque[5];
  for (size_t i = 0; i < cuenta; ++i) {
    const uint8_t* e = Bloque.data() + kCabeceraFormato + 4 * i;
    TSectorVirtual s;
    s.Id = {e[0], e[1], e[2], e[3]};
    s.Datos.assign(largo, p.Relleno);
    p.Sectores.push_back(std::move(s));
  }
  Cambiado = true;
  Ultimo = {uint8_t(cabeza << 2 | (Unidad & 3)), 0, 0, uint8_t(Cilindro), cabeza, 0, n};
  return true;
}

bool TUnidadVirtual::Escanea(int Unidad, std::span<const uint8_t> Entrada,
                             std::span<uint8_t> Salida) {
  if (Entrada.size() < 2 || Salida.size() < kBloqueFormato) return false;
  const uint8_t flags = Entrada[0], cabeza = Entrada[1] & 1;
  std::fill(Salida.begin(), Salida.end(), 0);
  const TPistaVirtual* p = Legible(flags, cabeza);
  if (!p) {
    // Nothing met in a revolution: the scan ends with no IDs, as on an unformatted track.
    Falla(cabeza, Unidad, kMA, 0, {uint8_t(Cilindro), cabeza, 0, 0});
    return true;
  }
  const size_t n = std::min(p->Sectores.size(), kMaxIdsEscaneo);
  Salida[0] = uint8_t(n);
  for (size_t i = 0; i < n; ++i) {
    const pst::TIdSector& id = p->Sectores[i].Id;
    uint8_t* e = Salida.data() + kCabeceraEscaneo + 8 * i;
    lec::PonLe32(e, uint32_t(uint64_t(kVuelta) * i / n));
    e[4] = id.C;
    e[5] = id.H;
    e[6] = id.R;
    e[7] = id.N;
  }
  Ultimo = {uint8_t(cabeza << 2 | (Unidad & 3)), 0, 0, uint8_t(Cilindro), cabeza, 0, 0};
  return true;
}

}  // namespace fdc
