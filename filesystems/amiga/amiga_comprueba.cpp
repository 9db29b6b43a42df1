// The consistency check of Amiga volumes: each file's blocks read and their checksums
// verified, every block the tree holds owned once and marked used in the bitmap, and
// the blocks marked used that nothing holds.
#include <map>

#include "core/flujo.h"
#include "filesystems/amiga/amiga.h"

using namespace amiga;

bool TSis_Amiga::Comprueba(THallazgos& H) {
  std::map<uint32_t, std::string> dueno;  // block -> the entry holding it
  auto toma = [&](uint32_t B, const std::string& E) {
    auto [it, nuevo] = dueno.emplace(B, E);
    if (!nuevo)
      H.push_back({"cross-link",
                   E,
                   Formato(T("El bloque %d es también de \"%s\""), int64_t(B), it->second),
                   {int64_t(B)}});
  };
  toma(Raiz_, "");
  for (uint32_t m : Mapas_) toma(m, "");
  std::vector<TArchivo*> pila{Raiz.get()};
  while (!pila.empty()) {
    TArchivo* a = pila.back();
    pila.pop_back();
    for (auto& h : a->Hijos) pila.push_back(h.get());
    if (a == Raiz.get()) continue;
    const TCBArch& c = Datos(*a);
    const std::string ruta = a->Ruta();
    toma(c.Bloque, ruta);
    if (c.Subtipo != stFichero) continue;
    try {
      const auto d = BloquesDatos(*a, c.Bloque, uint64_t(std::max<int64_t>(a->Long, 0)));
      for (uint32_t n : Extensiones(c.Bloque, d.size())) toma(n, ruta);
      for (uint32_t n : d) toma(n, ruta);
      TMemoryStream nada;
      LeeArchivo(nada, *a, {});
    } catch (const EModelo& e) {
      H.push_back({"damaged", ruta, e.what(), {int64_t(c.Bloque)}});
    }
  }
  if (!MapaValido_) {
    H.push_back({"bitmap-invalid", "", T("El mapa de bits está marcado como no válido"), {}});
    return true;
  }
  std::vector<bool> libre;
  try {
    libre = LeeMapa();
  } catch (const EModelo& e) {
    H.push_back({"bitmap", "", e.what(), {}});
    return true;
  }
  for (auto& [b, e] : dueno)
    if (b < libre.size() && libre[b])
      H.push_back({"free-in-use",
                   e,
                   Formato(T("El bloque %d está libre en el mapa de bits"), int64_t(b)),
                   {int64_t(b)}});
  // Blocks marked used that nothing holds: space lost, told once with the first.
  int64_t perdidos = 0, primero = -1;
  for (uint32_t b = kReservados; b < Bloques_; ++b)
    if (!libre[b] && !dueno.count(b)) {
      if (!perdidos++) primero = b;
    }
  if (perdidos)
    H.push_back(
        {"lost",
         "",
         Formato(T("%d bloques están ocupados en el mapa de bits y no son de nadie"), perdidos),
         {primero}});
  return true;
}
