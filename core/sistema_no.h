#pragma once
// The null file system: accepts every partition and shows an empty tree. It also
// stands in for a partition whose own file system failed to open, keeping the error.
#include "core/modelo.h"

class TSis_No : public TSistema {
 public:
  TSis_No(TDisco& Dsk, TVolumen V, std::string Error = {});
  static bool Detecta(TDisco&, const TVolumen&) { return true; }
  static const CSistema Clase;

  const std::string& Error() const { return Error_; }

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream&, TArchivo&, const TOpciones&) override { throw ESistema("Sin FS (RD)"); }
  void LeerPropsArchivo(TLineas&, TArchivo&) override { throw ESistema("Sin FS (LP)"); }
  std::string NombreAWin(const TArchivo&) override { throw ESistema("Sin FS (F2W)"); }
  std::string NombreDeWin(const std::string&) override { throw ESistema("Sin FS (W2F)"); }

 private:
  std::string Error_;
};
