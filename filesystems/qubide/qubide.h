#pragma once
// QubIDE hard-disk volumes of the QL: a block map and a tree of level-2 directories
// whose entries are QDOS file headers. Read and write.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/modelo.h"
#include "filesystems/qubide/entrada.h"

// True when S begins with P, letters compared in the host code page's upper case.
bool EmpiezaSinCasoQL(const std::string& S, const std::string& P);

class TSis_QubIDE : public TSistema {
 public:
  class TCBArch : public TCallBack {
   public:
    TEntrada Entrada;
    TArchivo* Archivo = nullptr;
    int NEntrada = 0;
    int Numero = 0;
    // Block numbers by block index; -1 where no map entry names the index.
    std::vector<int32_t> Bloques;
    // The map leaves an index without a block (the list is then cut short).
    bool Hueco = false;
    // A directory whose number was already expanded elsewhere in the tree (a loop or
    // a shared directory): shown without children, never deleted.
    bool Repetido = false;
  };

  TSis_QubIDE(TDisco& Dsk, std::unique_ptr<TCallBack> CBack);
  static bool Detecta(TDisco& Dsk, const TCallBack* CBack);
  static const CSistema Clase;

  std::vector<uint8_t> Mapa;  // the map area as far as it holds map entries
  int NBLibres = 0;
  int NBTotal = 0;
  int NSecBlk = 0;

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  TArchivo& EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                           const TOpciones& Op) override;
  TArchivo& CreaDirectorio(TArchivo& Dir, const std::string& Nom) override;
  void BorraArchivo(TArchivo& A) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override;
  // Long counts the 64-byte header, which only reads with the header option include.
  int64_t LongContenido(const TArchivo& A, const TOpciones& Op) override {
    return A.EsDir() || Op.ExtraerCab ? A.Long : std::max<int64_t>(A.Long - 64, 0);
  }
  bool Espacio(uint64_t& Total, uint64_t& Libre) override {
    Total = uint64_t(NBTotal) * TamBloque(), Libre = uint64_t(NBLibres) * TamBloque();
    return true;
  }

  // The number of map entries that the free test calls free.
  int CuentaLibres() const;

 private:
  uint32_t TamBloque() const { return uint32_t(NSecBlk) * 512; }
  bool Libre(int B) const;
  void LeeS(int64_t N, int32_t C, std::span<uint8_t> B);
  void EscribeS(int64_t N, int32_t C, std::span<const uint8_t> B);
  void EscribeMapa();
  TCBArch& Datos(const TArchivo& A) const;
  // Calls F for the content bytes [0, Bytes) of the entry, in runs of whole blocks read
  // with one request each; F gets the run's offset in the content and its bytes.
  void LeeContenido(const TCBArch& C, uint64_t Bytes,
                    const std::function<void(uint64_t, std::span<uint8_t>)>& F);
  void Construye(const TEntrada* E, TArchivo* Padre, int N, int Nivel, std::vector<bool>& Vistos,
                 struct TIndice& Ind);
  int PrimerHueco(int N) const;
  int SlotLibre(const TCBArch& Dir);
  // Locates byte P of directory Dir's content: the sector and the offset inside it.
  void SectorDe(const TCBArch& Dir, uint64_t P, int64_t& Sector, size_t& Offset) const;
  TArchivo& Escribe(TStream* St, TArchivo& Dir, const std::string& Nom, const TOpciones& Op);
  void CompruebaBorrable(const TArchivo& A) const;

  bool Intercambia_ = false;  // the medium's words reach us exchanged (general edition)
  uint32_t SecMapa_ = 0;      // sectors held in Mapa
};
