#pragma once
// Opening QL fixtures in memory and getting their bytes back after writes.
#include <memory>
#include <vector>

#include "core/modelo.h"
#include "core/registros.h"
#include "core/transferencia.h"

namespace qlfix {

// N bytes of test data that differ with Semilla and across sectors.
inline std::vector<uint8_t> Datos(size_t N, uint8_t Semilla) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(Semilla * 31 + i * 13 + (i >> 9));
  return d;
}

inline std::unique_ptr<TDisco> Abre(const std::vector<uint8_t>& B, bool Rw = true) {
  return AbreFlujo(std::make_unique<TMemoryStream>(B, "disco.img"), Rw);
}
inline std::vector<uint8_t>& Bytes(TDisco& D) {
  return static_cast<TMemoryStream&>(static_cast<TIm_Virtual&>(*D.Hard).Flujo()).Data;
}
inline std::vector<uint8_t> Lee(TArchivo& A, const TOpciones& Op = {}) {
  TMemoryStream m;
  A.Lee(m, Op);
  return m.Data;
}
inline TArchivo& En(TSistema& S, const std::string& Ruta) {
  TArchivo* a = BuscaRuta(S.Root(), Ruta);
  if (!a) throw std::runtime_error("no entry " + Ruta);
  return *a;
}
// The tree as "name/" (directories) and "name:length" lines, depth first.
inline void Arbol(const TArchivo& A, std::vector<std::string>& L, const std::string& Pre = "") {
  for (auto& h : A.Hijos) {
    L.push_back(Pre + h->Nombre + (h->EsDir() ? "/" : ":" + std::to_string(h->Long)));
    Arbol(*h, L, Pre + "  ");
  }
}
inline std::vector<std::string> Arbol(const TArchivo& A) {
  std::vector<std::string> l;
  Arbol(A, l);
  return l;
}

}  // namespace qlfix
