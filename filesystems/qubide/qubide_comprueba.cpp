/*
 * Compares the block map with the file tree and reports where they disagree. BloquesDobles looks
 * at the map alone and serves two callers: CompruebaAlAbrir, which bars writes when two blocks
 * claim one place in a file, and CompruebaVolumen, which turns the disagreements into findings.
 * Nothing here changes the map or the medium.
 */
#include "filesystems/qubide/qubide_comprueba.h"

#include <algorithm>
#include <map>

#include "core/excepciones.h"
#include "core/texto.h"
#include "filesystems/qubide/qubide.h"

namespace qubide {

namespace {
constexpr uint16_t kSistema = 0xF800;  // owners from here on are the volume's own (the map)
}

// Sorting by owner and index packed into one number puts rival blocks side by side: owner 5, index
// 2 gives 0x50002. Three blocks at one place give two pairs, each block paired with the one before
// it.
std::vector<TDoble> BloquesDobles(const TSis_QubIDE& S) {
  std::vector<TDoble> r;
  std::vector<std::pair<uint32_t, int>> l;  // owner and index, block
  for (int b = 0; b < S.NBTotal; ++b) {
    if (S.BloqueLibre(b)) continue;
    const uint16_t f = S.DuenoBloque(b, 0);
    if (f < kSistema) l.push_back({uint32_t(f) << 16 | S.DuenoBloque(b, 1), b});
  }
  std::sort(l.begin(), l.end());
  for (size_t i = 1; i < l.size(); ++i)
    if (l[i].first == l[i - 1].first)
      r.push_back({l[i].second, l[i - 1].second, uint16_t(l[i].first >> 16), uint16_t(l[i].first)});
  return r;
}

void CompruebaVolumen(TSis_QubIDE& S, THallazgos& H) {
  auto anota = [&](const char* Clase, const std::string& E, std::string Texto, int64_t Bloque) {
    std::vector<int64_t> sec;
    // A finding on a block points at its first sector: block 10 with 4 sectors per block gives
    // sector 40. A negative block leaves the sector list empty.
    if (Bloque >= 0) sec.push_back(Bloque * S.NSecBlk);
    H.push_back({Clase, E, std::move(Texto), std::move(sec)});
  };
  // The entries by file number, and what the tree saw while it was built.
  std::map<uint32_t, std::string> porNumero;
  std::vector<const TArchivo*> pila{&S.Root()};
  while (!pila.empty()) {
    const TArchivo* a = pila.back();
    pila.pop_back();
    const auto* c = dynamic_cast<const TSis_QubIDE::TCBArch*>(a->CallBack());
    if (!c) continue;
    const std::string ruta = a->Padre ? a->Ruta() : "/";
    // A repeated directory is not entered in porNumero, so it is not reported as a shared number
    // too. When emplace fails it keeps the earlier path, which the message then names.
    if (c->Repetido)
      anota("dir-loop", ruta, T("El directorio ya aparece en otro lugar del árbol"), -1);
    else if (!porNumero.emplace(uint32_t(c->Numero), ruta).second)
      anota("shared-number", ruta,
            Formato(T("El número de fichero %d es también el de \"%s\""), int64_t(c->Numero),
                    porNumero[uint32_t(c->Numero)]),
            c->Numero);
    if (c->Hueco) anota("gap", ruta, T("La lista de bloques tiene huecos"), -1);
    if (c->Fuera)
      anota("beyond", ruta, T("La lista de bloques nombra bloques fuera del disco"), -1);
    for (auto& h : a->Hijos) pila.push_back(h.get());
  }
  for (const TDoble& d : BloquesDobles(S)) {
    const auto it = porNumero.find(d.Fichero);
    anota("claimed-twice", it == porNumero.end() ? "" : it->second,
          Formato(T("Los bloques %d y %d son los dos el bloque %d del fichero"), int64_t(d.Otro),
                  int64_t(d.Bloque), int64_t(d.Indice)),
          d.Bloque);
  }
  // Blocks of numbers no entry has.
  std::map<uint16_t, std::pair<int, int>> sinDueno;  // number: first block, count
  for (int b = 0; b < S.NBTotal; ++b) {
    if (S.BloqueLibre(b)) continue;
    const uint16_t f = S.DuenoBloque(b, 0);
    // porNumero has to be complete by now, or blocks of entries not yet visited would be reported
    // as orphans.
    if (f >= kSistema || porNumero.count(f)) continue;
    // An existing record is left alone by emplace, so the first block stays while the count grows.
    auto [x, nuevo] = sinDueno.emplace(f, std::make_pair(b, 0));
    ++x->second.second;
  }
  for (auto& [f, x] : sinDueno)
    anota("orphan-block", "",
          Formato(T("%d bloques del mapa son del fichero %d, que no está en ningún directorio"),
                  int64_t(x.second), int64_t(f)),
          x.first);
  const int libres = S.CuentaLibres();
  if (libres != S.NBLibres)
    anota("free-count", "",
          Formato(T("La cabecera cuenta %d bloques libres y el mapa tiene %d"), int64_t(S.NBLibres),
                  int64_t(libres)),
          0);
}

}  // namespace qubide

// Runs last in the constructor. Only the first pair goes into the message; Comprueba reports the
// others.
void TSis_QubIDE::CompruebaAlAbrir() {
  const auto d = qubide::BloquesDobles(*this);
  if (d.empty()) return;
  SoloLectura_ = ConAvisoSoloLectura(Formato(
      T("QubIDE: los bloques %d y %d son los dos el bloque %d del fichero %d"), int64_t(d[0].Otro),
      int64_t(d[0].Bloque), int64_t(d[0].Indice), int64_t(d[0].Fichero)));
  Registra(SoloLectura_);
}

// Escribe and BorraArchivo call this before they change anything.
void TSis_QubIDE::CompruebaEscribible() const {
  if (!SoloLectura_.empty()) throw ESistema(SoloLectura_);
}

bool TSis_QubIDE::Comprueba(THallazgos& H) {
  qubide::CompruebaVolumen(*this, H);
  return true;
}
