#pragma once
// The B-trees of HFS Plus (catalog, extents overflow): the header node, then down the
// index nodes to the first leaf and along the chain of leaves. Every node number, record
// offset and key length is checked against the node and the file; the walk visits each
// node once at most.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace hfsp {

struct TArbolB {
  std::string Nombre;  // for messages: "catálogo", "extensiones"
  // Reads B.size() bytes of the tree's file from byte Off; throws when they are not there.
  std::function<void(uint64_t Off, std::span<uint8_t> B)> Lee;
  uint64_t Bytes = 0;  // bytes of the file its extents hold

  // From the header node (Abre).
  uint16_t TamNodo = 0;
  uint32_t Raiz = 0;
  uint32_t Nodos = 0;  // nodes that are in the file
  uint16_t Profundidad = 0;
  uint16_t MaxClave = 0;
  uint32_t Atributos = 0;
  uint8_t Comparacion = 0;  // keyCompareType: 0xCF case folding, 0xBC binary (HFSX)
};

// Reads and checks the header node. Throws ESistema for a damaged one.
void Abre(TArbolB& A);

// Every record of the leaves in key order: F(key with its length field, data, node).
using TVisita =
    std::function<void(std::span<const uint8_t> Clave, std::span<const uint8_t> Datos, uint32_t)>;
void RecorreHojas(const TArbolB& A, const TVisita& F);

}  // namespace hfsp
