#pragma once
// Shared by the HFS Plus tests: opening bytes as an image, the tree as paths and sizes.
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/flujo.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "filesystems/hfsplus/hfsplus.h"

namespace hfspprueba {

inline std::unique_ptr<TDisco> Abre(const std::vector<uint8_t>& V) {
  return AbreFlujo(std::make_unique<TMemoryStream>(V, "v.img"));
}

// The volume's file system: HFS Plus, or null when it did not open as that.
inline TSis_HFSPlus* Sis(TDisco& D) {
  return dynamic_cast<TSis_HFSPlus*>(D.Particiones.at(0).get());
}

inline std::string Error(TDisco& D) {
  auto* no = dynamic_cast<TSis_No*>(D.Particiones.at(0).get());
  return no ? no->Error() : "opened";
}

// Path -> size (-1 for folders, -2 for other entries).
inline std::map<std::string, int64_t> Arbol(TArchivo& D) {
  std::map<std::string, int64_t> m;
  std::function<void(TArchivo&)> f = [&](TArchivo& a) {
    for (auto& h : a.Hijos) {
      m[h->Ruta()] = h->EsDir() ? -1 : h->Tipo() == TTipoArchivo::Otro ? -2 : h->Long;
      f(*h);
    }
  };
  f(D);
  return m;
}

inline std::vector<uint8_t> Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return m.Data;
}

inline std::vector<uint8_t> Datos(size_t N, uint8_t S) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(S + i * 13 + (i >> 9));
  return d;
}

// The host's zone for the test's length: the dates compare in UTC.
struct TZonaUTC {
  std::string Antes;
  bool Habia;
  TZonaUTC() : Habia(std::getenv("TZ")) {
    if (Habia) Antes = std::getenv("TZ");
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~TZonaUTC() {
    Habia ? setenv("TZ", Antes.c_str(), 1) : unsetenv("TZ");
    tzset();
  }
};

inline bool TieneLinea(TArchivo& A, const std::string& L) {
  TLineas l;
  A.LeerProps(l);
  for (auto& s : l)
    if (s == L) return true;
  return false;
}

}  // namespace hfspprueba
