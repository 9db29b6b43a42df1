#include "schemes/apm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/lector.h"
#include "core/sistema_no.h"
#include "filesystems/hfs/hfs.h"

const CDisco TPart_APM::Clase = ClaseDisco<TPart_APM>("TPart_APM");

namespace {

constexpr uint32_t kBloque = 512;
constexpr int32_t kTrozo = 256;  // image sectors per read when translating
// Status bits of an entry in use: valid, allocated, readable.
constexpr uint32_t kUsada = 0x01 | 0x02 | 0x10;

bool EsDescriptor(std::span<const uint8_t> B) {
  return B[0] == 'E' && B[1] == 'R' && lec::Be16(&B[2]) == kBloque;
}

}  // namespace

bool TPart_APM::Detecta(TImagen& H) {
  if (H.LSector != 9 && H.LSector != 11) return false;
  std::vector<uint8_t> s(H.LongSector(), 0);
  return H.LeeSiExiste(0, 1, s) && EsDescriptor(s);
}

int64_t TPart_APM::Bloques() const {
  const int64_t n = std::max<int64_t>(Hard->Capacidad(), 0);
  return Hard->LSector == 11 ? (n > INT64_MAX / 4 ? INT64_MAX : n * 4) : n;
}

int64_t TPart_APM::SectoresDe(const ::TCallBack* CBack) const {
  const int64_t todo = Bloques();
  const auto* p = dynamic_cast<const TCBParticion*>(CBack);
  if (!p) return todo;
  const int64_t quedan = p->LBA0 < todo ? todo - p->LBA0 : 0;
  return p->NSects >= 0 ? std::min(p->NSects, quedan) : quedan;
}

TPart_APM::TPart_APM(std::unique_ptr<TImagen> H) : TDisco(std::move(H)) {
  if (Hard->LSector != 9 && Hard->LSector != 11) throw EDisco("APM pocho o no 512B");
  std::vector<uint8_t> b(kBloque, 0);
  LeeSectores(0, 1, b, nullptr);
  if (!EsDescriptor(b)) throw EDisco("APM pocho o no 512B");

  // The map's blocks, as far as the image reaches; the rest stays zero and so ends the
  // walk (no entry there has "PM").
  std::vector<uint8_t> mapa(size_t(kMaxEntradas) * kBloque, 0);
  const int64_t hay = Bloques();
  const int32_t leidos =
      hay <= 0 ? kMaxEntradas : int32_t(std::clamp<int64_t>(hay - 1, 0, kMaxEntradas));
  if (leidos > 0) LeeSectores(1, leidos, mapa, nullptr);
  const uint32_t cuantas = std::min<uint32_t>(lec::Be32(&mapa[4]), kMaxEntradas);
  std::vector<std::pair<int64_t, int64_t>> tramos;  // blocks [start, end) of each opened
  for (uint32_t i = 0; i < cuantas; ++i) {
    const uint8_t* e = &mapa[size_t(i) * kBloque];
    if (e[0] != 'P' || e[1] != 'M') break;
    if ((lec::Be32(e + 88) & kUsada) != kUsada) continue;
    const char* tipo = reinterpret_cast<const char*>(e + 48);
    if (std::string(tipo, strnlen(tipo, 32)) != "Apple_HFS") continue;
    auto cb = std::make_unique<TCBParticion>(int64_t(lec::Be32(e + 8)), int64_t(lec::Be32(e + 12)));
    // Real maps never overlap: a map that names one volume many times costs one tree.
    const int64_t ini = cb->LBA0, fin = ini + std::max<int64_t>(cb->NSects, 1);
    size_t otra = 0;
    for (size_t k = 0; k < tramos.size() && !otra; ++k)
      if (ini < tramos[k].second && tramos[k].first < fin) otra = k + 1;
    if (otra) {
      const std::string m = Formato(T("se solapa con la partición %d"), int64_t(otra));
      Registra(Formato("Partición %d: ", int64_t(Particiones.size() + 1)) + m);
      Particiones.push_back(std::make_unique<TSis_No>(*this, std::move(cb), m));
      tramos.push_back({0, 0});
      continue;
    }
    tramos.push_back({ini, fin});
    // A volume that fails to open shows as the null file system with its error; the
    // disk's other partitions stay usable.
    AnadeParticion(TSis_HFS::Clase, std::move(cb));
  }
  if (Particiones.empty()) AnadeParticion(TSis_No::Clase, nullptr);
}

void TPart_APM::LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const ::TCallBack* CBack) {
  int64_t abs = N;
  const auto* p = dynamic_cast<const TCBParticion*>(CBack);
  if (N < 0 || C < 0 || (p && __builtin_add_overflow(N, p->LBA0, &abs)) || abs < 0 ||
      abs > (INT64_MAX >> 11) - C)
    throw EDisco(Formato("Bloque fuera del disco: %d", N));
  // Never past the partition's blocks, as its map entry counts them.
  if (p && p->NSects >= 0 && (N > p->NSects || C > p->NSects - N))
    throw EDisco(Formato(T("Sector %d fuera de la partición (%d sectores)"), std::max(N, p->NSects),
                         p->NSects));
  if (B.size() < size_t(C) * kBloque) throw EDisco("Petición de sectores no válida");
  if (Hard->LSector == 9) {
    Hard->LeeSectores(abs, C, B);
    return;
  }
  // 2048-byte sectors: the image sectors that hold the blocks, a run at a time, and the
  // blocks' quarters out of them.
  std::vector<uint8_t> s;
  for (int64_t hecho = 0; hecho < C;) {
    const int64_t bloque = abs + hecho;
    const int64_t primero = bloque / 4;
    const int64_t ultimo = std::min((abs + C - 1) / 4, primero + kTrozo - 1);
    const int32_t n = int32_t(ultimo - primero + 1);
    s.assign(size_t(n) * 2048, 0);
    Hard->LeeSectores(primero, n, s);
    const int64_t desde = bloque - primero * 4;
    const int64_t cuantos = std::min<int64_t>(C - hecho, int64_t(n) * 4 - desde);
    std::memcpy(B.data() + hecho * kBloque, s.data() + desde * kBloque, size_t(cuantos) * kBloque);
    hecho += cuantos;
  }
}

void TPart_APM::EscribeSectores(int64_t, int32_t, std::span<const uint8_t>, const ::TCallBack*) {
  throw EDisco("RO");
}

void TPart_APM::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back("Esquema=APM");
}
