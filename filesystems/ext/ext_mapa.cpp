// Where a file's blocks are: the extent tree of ext4 (a header and entries of 12 bytes,
// depth counted down to the leaves) or the classic map (12 direct blocks, then single,
// double and triple indirect blocks). Every block named is checked against the volume,
// every tree node and indirect block is read once, and a file never maps more blocks
// than the volume has.
#include <unordered_set>

#include "core/lector.h"
#include "filesystems/ext/ext.h"

using namespace ext;

namespace {

constexpr uint16_t kMagiaExtents = 0xF30A;
constexpr int kMaxProfundidad = 5;
constexpr uint32_t kMaxLargo = 32768;  // longer lengths mark extents not yet written

struct TCabecera {
  uint16_t Entradas, Profundidad;
};

// Appends a run, joining it to the last when it continues it on the volume.
class TAcumula {
 public:
  // Blocks: the volume's; Medio: those the medium holds, which bound what one file
  // may read.
  TAcumula(std::vector<TSis_Ext::TTramo>& R, uint64_t Bloques, uint64_t Medio, uint32_t N)
      : R_(R), Bloques_(Bloques), Medio_(Medio), N_(N) {}
  void Anade(uint64_t L, uint64_t F, uint64_t Largo, bool Cero) {
    if (F == 0 || F >= Bloques_ || Largo > Bloques_ - F)
      throw ESistema(Formato(T("ext: el inodo %d tiene bloques fuera del volumen (%d)"),
                             int64_t(N_), int64_t(F & INT64_MAX)));
    if (!Cero) Total_ += Largo;
    if (Total_ > Medio_)
      throw ESistema(Formato(T("ext: el inodo %d nombra más bloques de los que tiene el volumen"),
                             int64_t(N_)));
    if (!R_.empty()) {
      auto& u = R_.back();
      if (u.Logico + u.Largo == L && u.Fisico + u.Largo == F && u.Cero == Cero) {
        u.Largo += Largo;
        return;
      }
    }
    R_.push_back({L, F, Largo, Cero});
  }

 private:
  std::vector<TSis_Ext::TTramo>& R_;
  uint64_t Bloques_, Medio_;
  uint32_t N_;
  uint64_t Total_ = 0;
};

}  // namespace

std::vector<TSis_Ext::TTramo> TSis_Ext::Mapa(const TInodo& I, uint32_t N, uint64_t Bloques) {
  std::vector<TTramo> r;
  if (Bloques == 0) return r;
  if (I.Flags & kFlagExtents)
    MapaExtents(I, N, Bloques, r);
  else
    MapaBloques(I, N, Bloques, r);
  return r;
}

void TSis_Ext::MapaExtents(const TInodo& I, uint32_t N, uint64_t Bloques, std::vector<TTramo>& R) {
  const auto danado = [N](const std::string& Que) {
    return ESistema(
        Formato(T("ext: el árbol de extents del inodo %d está dañado (%s)"), int64_t(N), Que));
  };
  const auto cabecera = [&](std::span<const uint8_t> D, int Esperada) {
    lec::TLector<ESistema> l(D, T("ext: nodo de extents corto"));
    if (l.Le16(0) != kMagiaExtents) throw danado(T("sin la firma 0xF30A"));
    const TCabecera c{l.Le16(2), l.Le16(6)};
    const uint16_t max = l.Le16(4);
    if (c.Entradas > max || 12 + 12 * uint64_t(max) > D.size())
      throw danado(Formato(T("%d entradas"), int64_t(c.Entradas)));
    if (Esperada < 0 ? c.Profundidad > kMaxProfundidad : c.Profundidad != Esperada)
      throw danado(Formato(T("profundidad %d"), int64_t(c.Profundidad)));
    return c;
  };
  TAcumula acumula(R, S_.Bloques, BloquesVol_, N);
  std::unordered_set<uint64_t> vistos;
  uint64_t fin = 0;  // the logical block the runs reach so far
  // Nodes wait on a list in logical order; the root is the inode's own i_block.
  struct TNodo {
    uint64_t Bloque;  // 0: the root
    int Profundidad;
  };
  std::vector<TNodo> pila{{0, -1}};
  std::vector<uint8_t> b(S_.LongBloque());
  while (!pila.empty()) {
    const TNodo n = pila.back();
    pila.pop_back();
    std::span<const uint8_t> d(I.Bloque);
    if (n.Bloque != 0) {
      if (!vistos.insert(n.Bloque).second)
        throw danado(Formato(T("el nodo %d otra vez"), int64_t(n.Bloque & INT64_MAX)));
      LeeBloque(n.Bloque, b);
      d = b;
    }
    const TCabecera c = cabecera(d, n.Profundidad);
    if (c.Profundidad == 0) {
      for (size_t i = 0; i < c.Entradas; ++i) {
        const uint8_t* e = d.data() + 12 + 12 * i;
        const uint64_t l = lec::Le32(e);
        uint32_t largo = lec::Le16(e + 4);
        const bool cero = largo > kMaxLargo;
        if (cero) largo -= kMaxLargo;
        const uint64_t f = lec::Le32(e + 8) | uint64_t(lec::Le16(e + 6)) << 32;
        if (largo == 0) continue;
        if (l < fin) throw danado(Formato(T("el extent del bloque %d se solapa"), int64_t(l)));
        fin = l + largo;
        if (l >= Bloques) return;
        acumula.Anade(l, f, std::min<uint64_t>(largo, Bloques - l), cero);
      }
      continue;
    }
    // Children in reverse, so the first comes off the list first; those that start past
    // the file's blocks are not needed.
    for (size_t i = c.Entradas; i-- > 0;) {
      const uint8_t* e = d.data() + 12 + 12 * i;
      if (lec::Le32(e) >= Bloques) continue;
      const uint64_t hijo = lec::Le32(e + 4) | uint64_t(lec::Le16(e + 8)) << 32;
      if (hijo == 0 || hijo >= S_.Bloques)
        throw danado(Formato(T("nodo fuera del volumen (%d)"), int64_t(hijo & INT64_MAX)));
      pila.push_back({hijo, c.Profundidad - 1});
    }
  }
}

void TSis_Ext::MapaBloques(const TInodo& I, uint32_t N, uint64_t Bloques, std::vector<TTramo>& R) {
  TAcumula acumula(R, S_.Bloques, BloquesVol_, N);
  const uint64_t p = S_.LongBloque() / 4;  // block numbers per indirect block
  std::unordered_set<uint64_t> vistos;
  std::vector<std::vector<uint8_t>> b(3, std::vector<uint8_t>(S_.LongBloque()));
  // An indirect block of level Nivel (1: it names data blocks) for logical blocks from
  // Desde on; a zero entry is a hole as wide as what it would have named.
  const auto indirecto = [&](auto&& Yo, uint64_t Bloque, int Nivel, uint64_t Desde) -> void {
    if (Bloque >= S_.Bloques)
      throw ESistema(Formato(T("ext: el inodo %d tiene bloques fuera del volumen (%d)"), int64_t(N),
                             int64_t(Bloque)));
    if (!vistos.insert(Bloque).second)
      throw ESistema(Formato(T("ext: el inodo %d nombra dos veces el bloque indirecto %d"),
                             int64_t(N), int64_t(Bloque)));
    std::vector<uint8_t>& d = b[size_t(Nivel - 1)];
    LeeBloque(Bloque, d);
    uint64_t paso = 1;
    for (int k = 1; k < Nivel; ++k) paso *= p;
    for (uint64_t j = 0; j < p; ++j) {
      const uint64_t l = Desde + j * paso;
      if (l >= Bloques) return;
      const uint32_t v = lec::Le32(&d[size_t(4 * j)]);
      if (v == 0) continue;
      if (Nivel == 1)
        acumula.Anade(l, v, 1, false);
      else
        Yo(Yo, v, Nivel - 1, l);
    }
  };
  for (uint64_t i = 0; i < 12 && i < Bloques; ++i)
    if (const uint32_t v = lec::Le32(&I.Bloque[size_t(4 * i)])) acumula.Anade(i, v, 1, false);
  uint64_t desde = 12, ancho = p;
  for (int nivel = 1; nivel <= 3 && desde < Bloques; ++nivel, ancho *= p) {
    if (const uint32_t v = lec::Le32(&I.Bloque[size_t(44 + 4 * nivel)]))
      indirecto(indirecto, v, nivel, desde);
    desde += ancho;
  }
}
