/*
 * Keeps one FAT in memory and reads, follows and changes its chains. Changes made with
 * PonEntradaFAT go through PonCrudo, which also maintains the free count, the search hint and the
 * list of touched sectors that TomaSucios hands over for writing. Between Abre and Confirma or
 * Deshace the old values are logged, so a group of changes can be taken back.
 */
#include "filesystems/fat/fat_tabla.h"

#include <algorithm>
#include <unordered_set>

#include "core/lector.h"

namespace fat {

namespace {
// The largest value of each type, used both as the end-of-chain mark and as the mask for values
// being stored.
uint32_t Marcador(TFat T) {
  return T == TFat::Fat12 ? 0xFFF : T == TFat::Fat16 ? 0xFFFF : 0x0FFFFFFF;
}
// Entries that fit in a table of N bytes.
uint64_t EntradasQueCaben(TFat T, size_t N) {
  return T == TFat::Fat12 ? uint64_t(N) * 2 / 3 : T == TFat::Fat16 ? N / 2 : N / 4;
}
}  // namespace

TTablaFAT::TTablaFAT(std::vector<uint8_t> Bytes, const TGeometria& G)
    : Fat_(std::move(Bytes)), Tipo_(G.Tipo), BSec_(G.BSec) {
  const uint64_t caben = EntradasQueCaben(Tipo_, Fat_.size());
  // A FAT shorter than the cluster count claims: clusters it cannot hold are not valid.
  Ultimo_ = uint32_t(std::min<uint64_t>(G.UltimoCluster(), caben == 0 ? 0 : caben - 1));
  // End of the bytes read for an entry. FAT12 reads 16 bits for a 12-bit entry, so the last
  // cluster is lowered until that whole read lies inside the table.
  auto fin = [&](uint32_t c) {
    return Tipo_ == TFat::Fat12 ? size_t(c / 2) * 3 + (c & 1) + 2
                                : size_t(c + 1) * (Tipo_ == TFat::Fat16 ? 2 : 4);
  };
  while (Ultimo_ >= 2 && fin(Ultimo_) > Fat_.size()) --Ultimo_;
}

uint32_t TTablaFAT::Libres() {
  // Counted when first wanted: reading a volume never needs it.
  if (!Contados_) {
    Contados_ = true;
    for (uint32_t c = 2; c <= Ultimo_ && Ultimo_ >= 2; ++c)
      if (Entrada(c) == 0) ++Libres_;
  }
  return Libres_;
}

// Does no range check, so C must lie within the table.
uint32_t TTablaFAT::Entrada(uint32_t C) const {
  switch (Tipo_) {
    case TFat::Fat16:
      return lec::Le16(&Fat_[size_t(C) * 2]);
    case TFat::Fat32:
      return lec::Le32(&Fat_[size_t(C) * 4]) & 0x0FFFFFFF;
    case TFat::Fat12: {
      // Two entries share three bytes. With 03 40 00 at offset 3, cluster 2 reads 0x4003 and keeps
      // the low 12 bits, 3; cluster 3 reads 0x0040 at offset 4 and shifts it to 4.
      const uint16_t w = lec::Le16(&Fat_[size_t(C / 2) * 3 + (C & 1)]);
      return (C & 1) ? w >> 4 : w & 0xFFF;
    }
  }
  return 0;
}

int64_t TTablaFAT::LeeEntradaFAT(uint32_t C) const {
  if (!Valido(C)) return -1;
  const uint32_t v = Entrada(C);
  // Only the exact marker becomes -1; other end values such as 0xFF8 are returned as numbers.
  return v == Marcador(Tipo_) ? -1 : int64_t(v);
}

void TTablaFAT::Marca(size_t Byte) {
  const uint32_t s = uint32_t(Byte >> BSec_);
  // Skips only immediate repeats, which is cheap for runs of clusters; TomaSucios removes the
  // others.
  if (Sucios_.empty() || Sucios_.back() != s) Sucios_.push_back(s);
}

// Keeps the reserved top bits of FAT32 that Entrada hides, so the log can restore an entry
// exactly.
uint32_t TTablaFAT::Crudo(uint32_t C) const {
  if (Tipo_ == TFat::Fat32) return lec::Le32(&Fat_[size_t(C) * 4]);
  return Entrada(C);
}

void TTablaFAT::PonCrudo(uint32_t C, uint32_t V) {
  // The first count must happen before the table changes; otherwise the adjustments below would be
  // made to a count not yet taken.
  Libres();
  const uint32_t antes = Entrada(C);
  switch (Tipo_) {
    case TFat::Fat16: {
      const size_t p = size_t(C) * 2;
      lec::PonLe16(&Fat_[p], uint16_t(V));
      Marca(p);
      break;
    }
    case TFat::Fat32: {
      const size_t p = size_t(C) * 4;
      lec::PonLe32(&Fat_[p], V);
      Marca(p);
      break;
    }
    case TFat::Fat12: {
      const size_t p = size_t(C / 2) * 3 + (C & 1);
      const uint16_t w = lec::Le16(&Fat_[p]);
      // The other four bits of the word belong to the neighbouring entry and must survive.
      lec::PonLe16(&Fat_[p],
                   (C & 1) ? uint16_t((w & 0x000F) | (V << 4)) : uint16_t((w & 0xF000) | V));
      Marca(p);
      Marca(p + 1);  // an entry that straddles two sectors touches both
      break;
    }
  }
  const uint32_t ahora = Entrada(C);
  if (antes == 0 && ahora != 0) --Libres_;
  if (antes != 0 && ahora == 0) {
    ++Libres_;
    // A cluster freed below the hint would otherwise be missed by BuscaLibres, which never looks
    // under it.
    Pista_ = std::min(Pista_, C);
  }
}

void TTablaFAT::PonEntradaFAT(uint32_t C, int64_t V) {
  if (!Valido(C)) return;
  const uint32_t m = Marcador(Tipo_);
  uint32_t v = V < 0 ? m : uint32_t(V) & m;
  const uint32_t antes = Crudo(C);
  if (Grabando_) Registro_.emplace_back(C, antes);
  if (Tipo_ == TFat::Fat32) v |= antes & 0xF0000000;  // the reserved top bits stay
  PonCrudo(C, v);
}

void TTablaFAT::Abre() {
  Registro_.clear();
  Grabando_ = true;
}

void TTablaFAT::Confirma() {
  Registro_.clear();
  Grabando_ = false;
}

void TTablaFAT::Deshace() {
  // Newest first, so an entry changed twice ends with its oldest value: 0 to 6 to 7 goes back to
  // 6, then to 0. PonCrudo does not log, and it keeps the count and the touched sectors right.
  for (auto it = Registro_.rbegin(); it != Registro_.rend(); ++it) PonCrudo(it->first, it->second);
  Confirma();
}

TLClusters TTablaFAT::CadenaClusters(uint32_t C, size_t Max) const {
  TLClusters l;
  // A chain without repeats cannot be longer than the volume, whatever the caller allows.
  Max = std::min<size_t>(Max, Ultimo_);
  // Brent's cycle check: a loop is seen in linear time without remembering the chain.
  uint32_t tortuga = 0;
  size_t potencia = 1, paso = 0;
  bool bucle = false;
  int64_t c = C;
  while (c >= 0 && Valido(uint32_t(c)) && l.size() < Max) {
    if (uint32_t(c) == tortuga) {
      bucle = true;
      break;
    }
    l.push_back(uint32_t(c));
    if (++paso == potencia) {
      // The remembered cluster moves up after 1, 2, 4... steps. In 2, 3, 4, 3, 4... it rests on 4,
      // and meeting 4 again reveals the loop.
      tortuga = uint32_t(c);
      potencia *= 2;
      paso = 0;
    }
    c = LeeEntradaFAT(uint32_t(c));
  }
  if (bucle) {
    // The chain ends before its first repeated cluster.
    std::unordered_set<uint32_t> vistos;
    // By then the list may hold part of a second lap, such as 2, 3, 4, 3, which is cut to 2, 3, 4.
    size_t k = 0;
    while (k < l.size() && vistos.insert(l[k]).second) ++k;
    l.resize(k);
  }
  return l;
}

// Only finds clusters, without reserving them, and returns fewer than N when there are not enough.
TLClusters TTablaFAT::BuscaLibres(size_t N) const {
  TLClusters l;
  if (N == 0) return l;
  l.reserve(std::min<size_t>(N, 1 << 20));
  bool primero = true;
  const uint32_t ultimo = std::min(Ultimo_, Limite_);
  for (uint32_t c = std::max<uint32_t>(Pista_, 2); c <= ultimo && l.size() < N; ++c) {
    if (Entrada(c) != 0) continue;
    if (primero) {
      Pista_ = c;  // every cluster below the first free one is in use
      primero = false;
    }
    l.push_back(c);
  }
  // Nothing was free, so the next search ends at once until PonCrudo frees a cluster and lowers
  // the hint.
  if (primero) Pista_ = ultimo + 1;
  return l;
}

std::vector<uint32_t> TTablaFAT::TomaSucios() {
  std::sort(Sucios_.begin(), Sucios_.end());
  Sucios_.erase(std::unique(Sucios_.begin(), Sucios_.end()), Sucios_.end());
  std::vector<uint32_t> r;
  r.swap(Sucios_);
  return r;
}

}  // namespace fat
