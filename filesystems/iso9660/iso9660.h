#pragma once
// CD and DVD file systems: ISO 9660 with the Joliet extension for Unicode names. The
// tree comes from the root record of the last primary or Joliet descriptor of the set
// and is read whole when the file system is created. Read only.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/modelo.h"

class TSis_ISO : public TSistema {
 public:
  // One extent of a file: its first logical block and its length in bytes.
  struct TExtension {
    uint32_t Sector;
    uint32_t Largo;
  };

  class TCallBack : public ::TCallBack {
   public:
    TCallBack(uint32_t C, uint32_t L, uint8_t IU, uint8_t IG)
        : Sector(C), Largo(L), InterU(IU), InterG(IG) {}
    TArchivo* Archivo = nullptr;
    uint32_t Sector;  // first logical block of the first extent
    uint32_t Largo;   // bytes of the first extent
    uint8_t InterU;   // file unit size (interleaved files)
    uint8_t InterG;   // interleave gap size
    // The extents after the first of a file recorded in several (files over 4 GiB).
    std::vector<TExtension> Mas;
    uint64_t Total() const;
  };

  TSis_ISO(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;

  bool Joliet = false;  // the tree comes from a Joliet supplementary descriptor

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas&, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override { return A.Nombre; }
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }

 private:
  // The sectors of the partition (that lie on the image).
  int64_t Limite() const;
  // The root record of the descriptor set.
  std::vector<uint8_t> BuscaRaiz();
  void LeeArbol(std::span<const uint8_t> Raiz);
  // Turns the records of directory Dir into child nodes; the directories among them that
  // are to be read in turn go to Pendientes.
  void LeeDirectorio(TArchivo& Dir, std::vector<TArchivo*>& Pendientes);
  TCallBack& Datos(const TArchivo& A) const;
  // Passes the Largo bytes from logical block Sector to F, in pieces.
  void LeeExtension(uint32_t Sector, uint64_t Largo, const std::string& Nombre,
                    const std::function<void(std::span<const uint8_t>)>& F);

  uint64_t Leidos_ = 0;                             // bytes read as directory content while opening
  std::unordered_set<uint32_t>* Vistos_ = nullptr;  // directory extents taken (opening)
};
