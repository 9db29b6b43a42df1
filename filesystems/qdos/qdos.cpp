/*
 * Turns a map of block owners into one block list per file and reads contents through those lists.
 * TIndice is built once from the map, and Llena hands a file's list and its two flags to a
 * TCBArch. LeeArchivo later sends that list through LeeContenido, which throws on a flagged one,
 * so a bad list is reported when its content is read.
 */
#include "filesystems/qdos/qdos.h"

#include <algorithm>
#include <cstring>

#include "core/opciones.h"

namespace {
constexpr uint32_t kSector = 512;
constexpr uint64_t kTrozo = 2u << 20;  // bytes per bulk read
}  // namespace

int64_t TSis_QDOS::SectoresMedio() const {
  // The partition's own length, never past the image's end.
  return Vol.SectoresEnMedio();
}

void TSis_QDOS::LeeContenido(const TCBArch& C, uint64_t Bytes,
                             const std::function<void(uint64_t, std::span<uint8_t>)>& F) {
  const uint64_t B = TamBloque();
  const uint64_t nb = (Bytes + B - 1) / B;
  const std::string nombre = C.Archivo ? C.Archivo->Nombre : std::string();
  // Both flags come before the length test: Llena leaves Bloques empty when Fuera is set, which
  // would otherwise be reported as a file longer than its blocks.
  if (C.Hueco)
    throw ESistema(Formato(T("El fichero \"%s\" tiene huecos en su lista de bloques"), nombre));
  if (C.Fuera)
    throw ESistema(Formato(T("El fichero \"%s\" tiene bloques fuera del disco"), nombre));
  if (nb > C.Bloques.size())
    throw ESistema(Formato(T("El fichero \"%s\" es más largo que sus bloques"), nombre));
  // A piece is a run of consecutive blocks, or a part of one large block.
  const uint64_t porTrozo = std::max<uint64_t>(1, kTrozo / B);
  std::vector<uint8_t> buf;
  for (uint64_t i = 0; i < nb;) {
    uint64_t j = i + 1;
    while (j < nb && j - i < porTrozo && C.Bloques[j] == C.Bloques[j - 1] + 1) ++j;
    const uint64_t run = (j - i) * B;
    // Repeats only when one block exceeds kTrozo: with 1536-byte blocks a run stops at 1365
    // blocks, 2096640 bytes, just under 2 MiB.
    for (uint64_t o = 0; o < run && i * B + o < Bytes; o += kTrozo) {
      const uint64_t m = std::min(kTrozo, run - o);
      buf.assign(m, 0);
      LeeBloques(int64_t(C.Bloques[i]) * NSecBlk + int64_t(o / kSector), int32_t(m / kSector), buf);
      const uint64_t n = std::min<uint64_t>(m, Bytes - (i * B + o));
      F(i * B + o, std::span<uint8_t>(buf).first(n));
    }
    i = j;
  }
}

void TSis_QDOS::LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) {
  TCBArch& c = DatosDe(A, "QDOS: la entrada no es de este sistema");
  const bool dir = A.EsDir();
  const uint64_t bytes = dir ? uint64_t(c.Bloques.size()) * TamBloque() : uint64_t(A.Long);
  const uint64_t salta = !dir && !Op.ExtraerCab ? TEntrada::Tam : 0;
  LeeContenido(c, bytes, [&](uint64_t Off, std::span<uint8_t> D) {
    if (Off == 0 && (!dir || CabEnDirectorio_))  // the directory's copy of the header wins
      std::memcpy(D.data(), c.Entrada.B.data(), std::min(D.size(), TEntrada::Tam));
    // The skip is capped at the piece, so a file shorter than its header writes nothing.
    const uint64_t desde = Off >= salta ? 0 : std::min<uint64_t>(salta - Off, D.size());
    St.Write(D.subspan(size_t(desde)));
  });
}

namespace qdos {

TIndice::TIndice(int NBloques, const TDueno& Dueno) {
  uint32_t f, i;
  for (int b = 0; b < NBloques; ++b) {
    if (!Dueno(b, f, i)) continue;
    auto& l = Por_[f];
    ++l.Cuenta;
    l.MaxIndice = std::max(l.MaxIndice, i);
  }
  // Capping the size at the number of blocks owned keeps a wild index from forcing a huge list:
  // indexes 0, 1 and 4095 give three slots, the last left at -1.
  for (auto& [num, l] : Por_) l.Bloques.assign(std::min(l.MaxIndice + 1, l.Cuenta), -1);
  for (int b = 0; b < NBloques; ++b) {
    if (!Dueno(b, f, i)) continue;
    auto& l = Por_[f];
    if (i < l.Bloques.size()) l.Bloques[i] = b;  // ascending: a duplicate keeps the highest
  }
}

void TIndice::Llena(TSis_QDOS::TCBArch& C, int64_t BloquesMedio) const {
  const auto it = Por_.find(uint32_t(C.Numero));
  if (it == Por_.end()) return;
  const TLista& l = it->second;
  // Duplicates can hide a gap from the count: indexes 0, 0, 2 make three blocks with maximum 2,
  // and only the -1 left at index 1 shows it.
  C.Hueco = l.MaxIndice + 1 > l.Cuenta ||
            std::find(l.Bloques.begin(), l.Bloques.end(), -1) != l.Bloques.end();
  C.Fuera =
      std::any_of(l.Bloques.begin(), l.Bloques.end(), [&](int32_t b) { return b >= BloquesMedio; });
  if (!C.Fuera) C.Bloques = l.Bloques;
}

}  // namespace qdos
