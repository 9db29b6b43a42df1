#pragma once
// CD and DVD file systems: ISO 9660 with the Rock Ridge and Joliet extensions. Names
// come from Rock Ridge where the primary tree records it (with modes, links, dates and
// relocated directories), else from the last Joliet descriptor, else from the primary
// one, as Unix systems read CDs. The tree is read whole when the file system is
// created. Read only.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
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
    // Rock Ridge: the POSIX mode, owner and group, and a symbolic link's target.
    bool ConModo = false;
    uint32_t Modo = 0, Uid = 0, Gid = 0;
    std::string Destino;
    uint64_t Total() const;
  };

  TSis_ISO(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;

  bool Joliet = false;     // the names come from a Joliet supplementary descriptor
  bool RockRidge = false;  // the names come from Rock Ridge entries of the primary tree
  // The names are the primary descriptor's upper-case ones: looked up case-blind.
  bool NombresPrimarios() const { return !Joliet && !RockRidge; }

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas&, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override { return A.Nombre; }
  // ISO 9660's own names are capitals, and a user types them as he likes; Rock Ridge
  // and Joliet names compare as they are.
  std::string Pliega(const std::string& Nombre) const override {
    if (!NombresPrimarios()) return Nombre;
    std::string r = Nombre;
    for (char& c : r)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
  }
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }
  std::string Enlace(const TArchivo& A) override;

 private:
  // The sectors of the partition (that lie on the image).
  int64_t Limite() const;
  // The root record the tree is read from, of the descriptor set.
  std::vector<uint8_t> BuscaRaiz();
  // Whether the root directory at record Raiz starts Rock Ridge entries (its "." record
  // holds SP and ER); Salto_ then takes SP's skip.
  bool ConRockRidge(std::span<const uint8_t> Raiz);
  // Reads logical block N whole into B; false when it is not on the image.
  bool LeeBloque(uint32_t N, std::vector<uint8_t>& B);
  void LeeArbol(std::span<const uint8_t> Raiz);
  // Turns the records of directory Dir into child nodes; the directories among them that
  // are to be read in turn go to Pendientes.
  void LeeDirectorio(TArchivo& Dir, std::vector<TArchivo*>& Pendientes);
  TCallBack& Datos(const TArchivo& A) const;
  // Passes the Largo bytes from logical block Sector to F, in pieces.
  void LeeExtension(uint32_t Sector, uint64_t Largo, const std::string& Nombre,
                    const std::function<void(std::span<const uint8_t>)>& F);

  uint8_t Salto_ = 0;
  // Rock Ridge directories relocated out of each directory (RR_MOVED), while opening.
  std::unordered_map<TArchivo*, int>* Reubicados_ = nullptr;
  uint64_t Leidos_ = 0;                             // bytes read as directory content while opening
  std::unordered_set<uint32_t>* Vistos_ = nullptr;  // directory extents taken (opening)
};
