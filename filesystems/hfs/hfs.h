#pragma once
// Macintosh HFS volumes (signature "BD"; HFS Plus, also when wrapped in HFS, is
// filesystems/hfsplus/): the master directory
// block, the catalog B-tree that holds every folder and file, and the extents overflow
// B-tree for files in more than three pieces. The whole tree is read when the file
// system is created. Read only; only data forks are read.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/modelo.h"

class TSis_HFS : public TSistema {
 public:
  // An extent: first allocation block and number of blocks.
  struct TExtDescriptor {
    uint16_t xdrStABN = 0;
    uint16_t xdrNumABlks = 0;
  };
  using TExtDataRec = std::array<TExtDescriptor, 3>;
  // The three extents as the volume stores them (12 bytes, big-endian).
  static TExtDataRec LeeExtensiones(std::span<const uint8_t> B);

  // The fields of the master directory block that are used.
  struct TMDB {
    uint16_t drSigWord = 0;
    uint16_t drVBMSt = 0;
    uint16_t drNmAlBlks = 0;
    uint32_t drAlBlkSiz = 0;
    uint16_t drAlBlSt = 0;
    uint32_t drXTFlSize = 0;
    TExtDataRec drXTExtRec{};
    uint32_t drCTFlSize = 0;
    TExtDataRec drCTExtRec{};
  };

  class TCallBack : public ::TCallBack {
   public:
    TCallBack(uint32_t C, uint32_t L, const TExtDataRec& E) : CID(C), Largo(L), Exts(E) {}
    TArchivo* Archivo = nullptr;
    uint32_t CID;      // catalog node id: the folder's or the file's id
    uint32_t Largo;    // data fork's logical length
    TExtDataRec Exts;  // data fork's first three extents
  };

  TSis_HFS(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;

  TMDB MDB;
  int32_t LBlk = 0;  // sectors per allocation block
  int32_t NBlk = 0;  // allocation blocks
  int32_t SBlk = 0;  // partition sector of allocation block 0

  // Records of the extents overflow file (files and the catalog in more than three pieces).
  size_t RegistrosDesborde() const { return Desborde_.size(); }

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas&, TArchivo& A) override;
  // "/" (the Mac's own name character) becomes ":", control characters "_".
  std::string NombreAWin(const TArchivo& A) override;
  // HFS compares names regardless of case.
  std::string Pliega(const std::string& Nombre) const override { return cod::Pliega(Nombre); }
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }

 private:
  static constexpr uint32_t kIdExtensiones = 3, kIdCatalogo = 4;
  // Every extent of fork Tipo (0 data) of file Id: the first three, then those the
  // extents overflow file holds for it, in file order.
  std::vector<TExtDescriptor> Extensiones(uint32_t Id, uint8_t Tipo,
                                          const TExtDataRec& Primeras) const;
  // A B-tree file of the volume: its extents and its nodes.
  struct TArbolB {
    const char* Nombre;
    std::vector<TExtDescriptor> Ext;
    uint32_t NNodos = 0;
  };
  void LeeNodo(const TArbolB& A, uint32_t N, std::span<uint8_t> B);
  // Every record of the leaf nodes in key order: F(key, data).
  void RecorreHojas(
      const TArbolB& A,
      const std::function<void(std::span<const uint8_t>, std::span<const uint8_t>, uint32_t)>& F);
  TArbolB Arbol(const char* Nombre, uint32_t Id, uint32_t Bytes, const TExtDataRec& E) const;
  void LeeDesbordamiento();
  void LeeCatalogo();
  TCallBack& Datos(const TArchivo& A) const;
  // The 512-byte sectors of the partition.
  int64_t Limite() const;
  [[noreturn]] static void Corrupto(const std::string& Donde);

  // Extents overflow records: (file id, fork, first file block) -> three extents.
  std::map<std::tuple<uint32_t, uint8_t, uint16_t>, TExtDataRec> Desborde_;
};
