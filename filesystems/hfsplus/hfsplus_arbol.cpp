/*
 * Validates the header node of a B-tree file and hands its leaf records to a visitor. Abre must
 * run first, because it fills in the node size, node count and key rules that LeeNodo and
 * Registros depend on. All file access goes through the tree's Lee callback, and damage found on
 * the way is thrown by Corrupto, possibly after the visitor has already received earlier records.
 */
#include "filesystems/hfsplus/hfsplus_arbol.h"

#include <bit>
#include <unordered_set>
#include <vector>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"

namespace hfsp {

namespace {

constexpr int8_t kHoja = -1, kIndice = 0, kCabecera = 1;
constexpr size_t kDescriptor = 14;
constexpr uint16_t kSector512 = 512;  // the smallest node: enough for the header record
constexpr uint32_t kClavesGrandes = 2, kClavesIndiceVariables = 4;  // header attributes
constexpr int kMaxNiveles = 32;

[[noreturn]] void Corrupto(const TArbolB& A, const std::string& Que) {
  throw ESistema(T("HFS Plus dañado") + " (" + A.Nombre + ": " + Que + ")");
}

void LeeNodo(const TArbolB& A, uint32_t N, std::vector<uint8_t>& B) {
  if (N >= A.Nodos)
    Corrupto(A, Formato("el nodo %d está fuera del fichero (%d nodos)", N, A.Nodos));
  B.assign(A.TamNodo, 0);
  A.Lee(uint64_t(N) * A.TamNodo, B);
}

// The records of node N: G(key, data) for each, every offset checked.
template <class G>
void Registros(const TArbolB& A, std::span<const uint8_t> B, uint32_t N, G&& F) {
  const size_t tam = B.size();
  const uint16_t nrec = lec::Be16(&B[10]);
  // The offsets count back from the node's end, one more than the records (free space).
  if (kDescriptor + 2 * (size_t(nrec) + 1) > tam)
    Corrupto(A, Formato("nodo %d: %d registros no caben", N, nrec));
  // The table grows down from the node's end: with 512 bytes and 3 records it takes 8 bytes from
  // 504, record 0's offset is at 510 and the free space offset at 504.
  const size_t tabla = tam - 2 * (size_t(nrec) + 1);
  const bool indice = int8_t(B[8]) == kIndice;
  const bool variable = !indice || (A.Atributos & kClavesIndiceVariables);
  for (size_t i = 0; i < nrec; ++i) {
    // A record ends where the next begins; for the last one, b is the free space offset.
    const size_t a = lec::Be16(&B[tam - 2 - 2 * i]), b = lec::Be16(&B[tam - 4 - 2 * i]);
    if (a < kDescriptor || b <= a || b > tabla)
      Corrupto(A, Formato("nodo %d: el registro %d sale del nodo", N, int64_t(i)));
    const auto r = B.subspan(a, b - a);
    if (r.size() < 2) Corrupto(A, Formato("nodo %d: el registro %d no tiene clave", N, int64_t(i)));
    // Index keys of fixed width occupy MaxClave bytes whatever their length field says; leaf keys
    // use their own length.
    const size_t lc = variable ? lec::Be16(r.data()) : A.MaxClave;
    // Data start on an even offset: a key of 7 bytes plus its length field makes 9, so the data
    // begin at 10.
    const size_t datos = (2 + lc + 1) & ~size_t(1);
    if (datos > r.size())
      Corrupto(A, Formato("nodo %d: la clave del registro %d sale del registro", N, int64_t(i)));
    F(r.first(2 + lc), r.subspan(datos));
  }
}

}  // namespace

void Abre(TArbolB& A) {
  // The node size is not known yet, so the smallest possible node is read first and the whole one
  // further down.
  std::vector<uint8_t> b(kSector512, 0);
  if (A.Bytes < b.size()) Corrupto(A, "el fichero no llega a un nodo");
  A.Lee(0, b);
  const lec::TLector<ESistema> m(b, T("HFS Plus dañado"));
  if (int8_t(m.U8(8)) != kCabecera || m.Be16(10) < 1)
    Corrupto(A, "el nodo 0 no es un nodo de cabecera");
  A.Profundidad = m.Be16(14);
  A.Raiz = m.Be32(16);
  A.TamNodo = m.Be16(32);
  A.MaxClave = m.Be16(34);
  const uint32_t total = m.Be32(36);
  A.Comparacion = m.U8(51);
  A.Atributos = m.Be32(52);
  if (A.TamNodo < kSector512 || A.TamNodo > 32768 || !std::has_single_bit(A.TamNodo))
    Corrupto(A, Formato("nodos de %d bytes", A.TamNodo));
  if (!(A.Atributos & kClavesGrandes)) Corrupto(A, "claves con longitud de un byte");
  // Counts only nodes that lie wholly in the file: a header claiming 1000 nodes of 4096 bytes in a
  // file of 409600 gives 100.
  A.Nodos = uint32_t(std::min<uint64_t>(total, A.Bytes / A.TamNodo));
  // The header record is the node's first, where the offsets at the node's end say.
  LeeNodo(A, 0, b);
  if (lec::Be16(&b[A.TamNodo - 2]) != kDescriptor)
    Corrupto(A, "el nodo 0 no es un nodo de cabecera");
  if (A.Raiz != 0 && A.Raiz >= A.Nodos)
    Corrupto(A, Formato("la raíz (nodo %d) está fuera del fichero (%d nodos)", A.Raiz, A.Nodos));
}

// The spans given to F point into a buffer that the next node overwrites, so F must copy what it
// keeps.
void RecorreHojas(const TArbolB& A, const TVisita& F) {
  if (A.Raiz == 0) return;  // an empty tree
  std::vector<uint8_t> n;
  // Shared by the descent and the leaf chain, so neither a loop in one nor a link back into the
  // other can repeat forever.
  std::unordered_set<uint32_t> vistos;
  uint32_t nodo = A.Raiz;
  // Down the first records of the index nodes to the first leaf...
  for (int nivel = 0;; ++nivel) {
    if (!vistos.insert(nodo).second || nivel > kMaxNiveles)
      Corrupto(A, Formato("el índice vuelve al nodo %d", nodo));
    LeeNodo(A, nodo, n);
    const int8_t tipo = int8_t(n[8]);
    if (tipo == kHoja) break;
    if (tipo != kIndice) Corrupto(A, Formato("el nodo %d del índice es de tipo %d", nodo, tipo));
    bool hay = false;
    uint32_t hijo = 0;
    Registros(A, n, nodo, [&](std::span<const uint8_t>, std::span<const uint8_t> D) {
      // Later records are ignored, but Registros still checks their offsets and keys.
      if (hay) return;
      if (D.size() < 4) Corrupto(A, Formato("nodo %d: registro de índice sin puntero", nodo));
      hijo = lec::Be32(D.data());
      hay = true;
    });
    if (!hay) Corrupto(A, Formato("el nodo %d del índice está vacío", nodo));
    nodo = hijo;
  }
  // ...then along the chain of leaves.
  while (true) {
    Registros(A, n, nodo,
              [&](std::span<const uint8_t> K, std::span<const uint8_t> D) { F(K, D, nodo); });
    const uint32_t sig = lec::Be32(&n[0]);
    if (sig == 0) break;
    if (!vistos.insert(sig).second)
      Corrupto(A, Formato("la cadena de hojas vuelve al nodo %d", sig));
    LeeNodo(A, sig, n);
    if (int8_t(n[8]) != kHoja)
      Corrupto(A, Formato("el nodo %d de la cadena de hojas no es una hoja", sig));
    nodo = sig;
  }
}

}  // namespace hfsp
