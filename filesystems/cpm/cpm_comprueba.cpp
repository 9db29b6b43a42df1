/*
 * Goes once through the root's files, noting which path first claimed each block, and reports
 * gaps, numbers past the end and blocks claimed again. It works from the block lists held in
 * memory and adds its findings to the caller's list.
 */
#include "filesystems/cpm/cpm_comprueba.h"

#include <map>

#include "core/texto.h"
#include "filesystems/cpm/cpm.h"

namespace cpm {

void CompruebaVolumen(TSis_CPM& S, THallazgos& H) {
  auto sector = [&](int64_t B) { return S.OffDir + B * S.SecBloque; };
  // The owner of each block: the directory's own blocks first.
  std::map<int64_t, std::string> dueno;
  const std::string raiz(1, '/');
  // With LenDir 2, a file that names block 1 is reported as sharing it with "/".
  for (int b = 0; b < S.LenDir; ++b) dueno.emplace(b, raiz);
  for (auto& h : S.Root().Hijos) {
    const auto* c = dynamic_cast<const TSis_CPM::TCBArch*>(h->CallBack());
    if (!c) continue;
    const std::string ruta = h->Ruta();
    // Set at the first gap, so a file with several reports just that one.
    bool hueco = false;
    for (size_t i = 0; i < c->Bloques.size(); ++i) {
      const int64_t b = c->Bloques[i];
      if (b == 0) {
        if (!hueco)
          H.push_back(
              {"gap",
               ruta,
               Formato(T("El bloque %d del fichero no está en ninguna extensión"), int64_t(i)),
               {}});
        hueco = true;
        continue;
      }
      if (b >= S.BloqT) {
        H.push_back(
            {"beyond",
             ruta,
             Formato(T("El bloque %d está más allá del volumen (%d bloques)"), b, int64_t(S.BloqT)),
             {}});
        continue;
      }
      // emplace keeps an existing owner, so a third claimant is also reported against the first.
      const auto [it, nuevo] = dueno.emplace(b, ruta);
      if (!nuevo)
        H.push_back({"claimed-twice",
                     ruta,
                     Formato(T("El bloque %d es también de \"%s\""), b, it->second),
                     {sector(b)}});
    }
  }
}

}  // namespace cpm

bool TSis_CPM::Comprueba(THallazgos& H) {
  cpm::CompruebaVolumen(*this, H);
  return true;
}
