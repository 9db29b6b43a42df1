#pragma once
// A stand-in file system registered under another class's name, to see which partitions
// a scheme builds directly, which it identifies and which fail to open. Its volumes
// begin "FALSO"; a partition beginning "ROTO" makes its constructor raise.
#include <cstring>
#include <vector>

#include "core/edicion.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"

class TSis_Falso : public TSistema {
 public:
  TSis_Falso(TDisco& D, TVolumen V) : TSistema(D, std::move(V)) {
    std::vector<uint8_t> b(512);
    LeeSectores(0, 1, b);
    if (std::memcmp(b.data(), "ROTO", 4) == 0) throw ESistema("volumen roto");
    Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, nullptr);
  }
  static bool Detecta(TDisco&, const TVolumen& V) {
    std::vector<uint8_t> b(512);
    V.Lee(0, 1, b);
    return std::memcmp(b.data(), "FALSO", 5) == 0;
  }
  void LeerProps(TLineas& S) override { S.push_back("Sistema=Falso"); }
  void LeeArchivo(TStream&, TArchivo&, const TOpciones&) override {}
  void LeerPropsArchivo(TLineas&, TArchivo&) override {}
  std::string NombreAWin(const TArchivo& A) override { return A.Nombre; }
  std::string NombreDeWin(const std::string& N) override { return N; }
};

// The general edition with the stand-in registered as `Clase` in front of the rest.
inline TEdicion EdicionConFalso(const char* Clase) {
  static std::vector<std::unique_ptr<CSistema>> clases;
  clases.push_back(std::make_unique<CSistema>(ClaseSistema<TSis_Falso>(Clase)));
  TEdicion e = EdicionImg();
  e.ListaSistemas.insert(e.ListaSistemas.begin(), {"Falso", clases.back().get()});
  return e;
}
