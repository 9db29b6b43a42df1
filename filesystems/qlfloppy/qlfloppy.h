#pragma once
// Floppy disks of the QL ("QL5A" double density, "QL5B" high density): a block map, a
// single flat directory of QDOS headers and a logical sector order with skew. Read only.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/modelo.h"
#include "filesystems/qubide/entrada.h"

class TSis_QLDisco : public TSistema {
 public:
  class TCBArch : public TCallBack {
   public:
    TEntrada Entrada;
    TArchivo* Archivo = nullptr;
    int Numero = 0;
    std::vector<int32_t> Bloques;  // by block index; -1 where no map entry names one
    bool Hueco = false;            // an index without a block
  };

  TSis_QLDisco(TDisco& Dsk, std::unique_ptr<TCallBack> CBack);
  static bool Detecta(TDisco& Dsk, const TCallBack* CBack);
  static const CSistema Clase;

  std::vector<uint8_t> Mapa;  // the map blocks as far as they hold map entries
  int NB_Libres = 0, NB_Total = 0, NB_Mapa = 0, NSecBlk = 0, SecOffs = 0;
  int NPistas = 0, NSecPis = 0, NSecCil = 0;
  std::array<uint8_t, 97> ID0{};

  // The physical sector of logical sector A.
  int64_t Fisico(int64_t A) const;

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }
  // Long counts the 64-byte header, which only reads with the header option include.
  int64_t LongContenido(const TArchivo& A, const TOpciones& Op) override {
    return A.EsDir() || Op.ExtraerCab ? A.Long : std::max<int64_t>(A.Long - 64, 0);
  }

 private:
  // C logical sectors from A, physical runs read with one request each.
  void LeeLogicos(int64_t A, int32_t C, std::span<uint8_t> B);
  void LeeContenido(const TCBArch& C, uint64_t Bytes,
                    const std::function<void(uint64_t, std::span<uint8_t>)>& F);
  TCBArch& Datos(const TArchivo& A) const;
  bool Fija_ = false;  // fixed 9/18 translation
};
