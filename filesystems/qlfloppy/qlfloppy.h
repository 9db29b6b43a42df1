#pragma once
// Floppy disks of the QL ("QL5A" double density, "QL5B" high density): a block map, a
// single flat directory of QDOS headers and a logical sector order with skew. Read only.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/modelo.h"
#include "filesystems/qdos/qdos.h"

class TSis_QLDisco : public TSis_QDOS {
 public:
  TSis_QLDisco(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The blank images this file system makes (create).
  static const std::vector<TFormatoNuevo>& Formatos();

  std::vector<uint8_t> Mapa;  // the map blocks as far as they hold map entries
  int NB_Libres = 0, NB_Total = 0, NB_Mapa = 0, SecOffs = 0;
  int NPistas = 0, NSecPis = 0, NSecCil = 0;
  std::array<uint8_t, 97> ID0{};

  // The physical sector of logical sector A.
  int64_t Fisico(int64_t A) const;

  void LeerProps(TLineas& S) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }

 private:
  // C logical sectors from A, physical runs read with one request each.
  void LeeBloques(int64_t A, int32_t C, std::span<uint8_t> B) override;
  // Blocks whose logical sectors all lie inside the medium.
  int64_t BloquesMedio() const;
  bool Fija_ = false;  // fixed 9/18 translation
};
