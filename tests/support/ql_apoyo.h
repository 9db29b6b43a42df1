#pragma once
// Opening QL fixtures in memory and getting their bytes back after writes.
#include <memory>
#include <vector>

#include "core/modelo.h"
#include "core/registros.h"
#include "core/transferencia.h"
#include "tests/support/ql_fixture.h"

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
    L.push_back(Pre + h->Nombre + (h->EsDir() ? "/" : ':' + std::to_string(h->Long)));
    Arbol(*h, L, Pre + "  ");
  }
}
inline std::vector<std::string> Arbol(const TArchivo& A) {
  std::vector<std::string> l;
  Arbol(A, l);
  return l;
}

// A disc whose one volume (at sector 0, its header the table) holds "keep" (700 bytes)
// and "WORK" with "WORK_a" (2000), "WORK_SUB" holding "WORK_SUB_b" (100) and "WORK_c"
// (10); 300 blocks of 512 bytes.
inline std::vector<uint8_t> VolumenConArbol(bool Intercambiado = false) {
  TQubIDE v(300, 1, 3, 2);
  v.Fichero(0, "keep", Datos(700, 1));
  const int w = v.Directorio(0, "WORK", 2);
  v.Fichero(w, "WORK_a", Datos(2000, 2));
  const int sub = v.Directorio(w, "WORK_SUB");
  v.Fichero(sub, "WORK_SUB_b", Datos(100, 3));
  v.Fichero(w, "WORK_c", Datos(10, 4));
  return DiscoQL({{0, v.V, 0}}, 1, Intercambiado);
}

}  // namespace qlfix
