/*
 * Holds the volume's FAT and allocation bitmap in memory while they are consulted and changed. FAT
 * blocks are read through Lee_ when an entry in them is first needed, whereas the bitmap is handed
 * over whole. A Pon that takes effect notes the old value in Diario_ and the touched sector in
 * Sucios_. Deshace then restores the values, and TomaSucios hands the caller the sectors to write,
 * since nothing here writes to the medium.
 */
#include "filesystems/exfat/exfat_tabla.h"

#include <algorithm>
#include <unordered_set>

#include "core/lector.h"

namespace exf {

namespace {
constexpr uint32_t kBloque = 64 << 10;  // bytes of FAT read together
// Sorted and without repeats.
std::vector<uint32_t> Ordena(std::vector<uint32_t> V) {
  std::sort(V.begin(), V.end());
  V.erase(std::unique(V.begin(), V.end()), V.end());
  return V;
}
}  // namespace

TFatExFAT::TFatExFAT(const TGeometria& G, TLee Lee) : G_(G), Lee_(std::move(Lee)) {
  // Clusters are numbered from 2, hence two extra entries: 1000 clusters take 4008 bytes, or 8
  // sectors of 512.
  SectoresUsados_ =
      uint32_t(((uint64_t(G_.Clusters) + 2) * 4 + G_.BytesSector() - 1) >> G_.BitSector);
  const uint64_t bytes = uint64_t(SectoresUsados_) << G_.BitSector;
  Bloques_.resize(size_t((bytes + kBloque - 1) / kBloque));
}

uint8_t* TFatExFAT::Byte(uint32_t C) {
  const uint64_t p = uint64_t(C) * 4;
  auto& b = Bloques_[size_t(p / kBloque)];
  if (b.empty()) {
    const uint32_t porBloque = kBloque >> G_.BitSector;
    const uint32_t s = uint32_t(p / kBloque) * porBloque;
    // The last block may be shorter, so the read stops at the last sector in use.
    const uint32_t n = std::min(porBloque, SectoresUsados_ - s);
    std::vector<uint8_t> v(size_t(n) << G_.BitSector);
    Lee_(s, n, v);
    b = std::move(v);
  }
  return &b[size_t(p % kBloque)];
}

uint32_t TFatExFAT::Entrada(uint32_t C) { return C <= G_.Ultimo() ? lec::Le32(Byte(C)) : 0; }

void TFatExFAT::Pon(uint32_t C, uint32_t V) {
  if (!G_.Valido(C)) return;
  uint8_t* p = Byte(C);
  Diario_.Anota(C, lec::Le32(p));
  lec::PonLe32(p, V);
  Sucios_.push_back(uint32_t((uint64_t(C) * 4) >> G_.BitSector));
}

TLClusters TFatExFAT::Cadena(uint32_t C, size_t Max, bool* Rota) {
  TLClusters r;
  std::unordered_set<uint32_t> vistos;
  bool rota = false;
  while (r.size() < Max) {
    // A repeated cluster ends the walk, so a loop 5, 6, 5 returns {5, 6} as broken; reaching Max
    // does not count as broken.
    if (!G_.Valido(C) || !vistos.insert(C).second) {
      rota = true;
      break;
    }
    r.push_back(C);
    const uint32_t n = Entrada(C);
    if (n == kFinCadena) break;
    C = n;
  }
  if (Rota) *Rota = rota;
  return r;
}

void TFatExFAT::Deshace() {
  for (auto [c, v] : Diario_.Toma()) {
    lec::PonLe32(Byte(c), v);
    // Marked again because the changed sector may already have been written out.
    Sucios_.push_back(uint32_t((uint64_t(c) * 4) >> G_.BitSector));
  }
}

std::vector<uint32_t> TFatExFAT::TomaSucios() {
  std::vector<uint32_t> r = Ordena(std::move(Sucios_));
  Sucios_.clear();
  return r;
}

std::span<const uint8_t> TFatExFAT::Sector(uint32_t S) {
  const uint64_t p = uint64_t(S) << G_.BitSector;
  // Called only to have the block loaded.
  Byte(uint32_t(p / 4));
  return std::span<const uint8_t>(Bloques_[size_t(p / kBloque)])
      .subspan(size_t(p % kBloque), G_.BytesSector());
}

TMapaBits::TMapaBits(std::vector<uint8_t> B, const TGeometria& G)
    : B_(std::move(B)), N_(G.Clusters), BitSector_(G.BitSector) {
  B_.resize(std::max<size_t>(B_.size(), (size_t(N_) + 7) / 8));
  for (uint32_t c = 2; c - 2 < N_; ++c) Libres_ += !Usado(c);
}

void TMapaBits::Pon(uint32_t C, bool U) {
  // Leaving when nothing changes keeps Libres_ exact and makes !U the old value below.
  if (C < 2 || C - 2 >= N_ || Usado(C) == U) return;
  const uint32_t i = C - 2;
  Diario_.Anota(C, !U);
  B_[i >> 3] = uint8_t(B_[i >> 3] ^ (1u << (i & 7)));
  Libres_ += U ? uint32_t(-1) : 1;
  // With 512-byte sectors, cluster 4098 is bit 4096, byte 512, sector 1.
  Sucios_.push_back((i >> 3) >> BitSector_);
}

bool TMapaBits::LibresTras(uint32_t C, uint32_t N) const {
  for (uint64_t k = uint64_t(C) + 1; k <= uint64_t(C) + N; ++k)
    if (k - 2 >= N_ || Usado(uint32_t(k))) return false;
  return true;
}

TLClusters TMapaBits::Contiguos(uint32_t N) const {
  uint32_t ini = 2, largo = 0;
  for (uint32_t c = 2; c - 2 < N_ && largo < N; ++c) {
    if (Usado(c)) {
      largo = 0;
      // A used cluster restarts the run just after it, so the first run long enough wins.
      ini = c + 1;
    } else {
      ++largo;
    }
  }
  if (largo < N || N == 0) return {};
  TLClusters r(N);
  for (uint32_t k = 0; k < N; ++k) r[k] = ini + k;
  return r;
}

TLClusters TMapaBits::Sueltos(uint32_t N) const {
  TLClusters r;
  for (uint32_t c = 2; c - 2 < N_ && r.size() < N; ++c)
    if (!Usado(c)) r.push_back(c);
  return r;
}

void TMapaBits::Deshace() {
  // Going through Pon keeps the free count and the dirty sectors in step.
  for (auto [c, v] : Diario_.Toma()) Pon(c, v != 0);
}

std::vector<uint32_t> TMapaBits::TomaSucios() {
  std::vector<uint32_t> r = Ordena(std::move(Sucios_));
  Sucios_.clear();
  return r;
}

}  // namespace exf
