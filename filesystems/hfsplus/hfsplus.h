#pragma once
// HFS Plus and HFSX volumes (signatures "H+" and "HX", also inside an HFS wrapper),
// read-only: the volume header, the catalog B-tree that holds every folder and file,
// and the extents overflow B-tree for forks in more than eight pieces. The whole tree is
// read when the file system is created. Files give their data forks; resource forks are
// named in the properties only. Hard links show their inode's data; symbolic links are
// shown as links and never followed.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/modelo.h"
#include "filesystems/hfsplus/hfsplus_arbol.h"
#include "filesystems/hfsplus/hfsplus_formato.h"

class TSis_HFSPlus : public TSistema {
 public:
  class TCallBack : public ::TCallBack {
   public:
    uint32_t CID = 0;  // catalog node id whose forks these are (the inode's for a hard link)
    hfsp::TFork Datos, Recursos;
    uint32_t TipoFinder = 0, Creador = 0;
    uint16_t Modo = 0;        // BSD file mode
    uint32_t Enlace = 0;      // a hard link's inode number (files) or folder id (folders)
    bool SinInodo = false;    // a hard link whose inode is not in the catalog
    bool Comprimido = false;  // decmpfs: the data live in an attribute or the resource fork
  };

  TSis_HFSPlus(TDisco& Dsk, TVolumen V);
  // Why V is no HFS Plus volume (empty when it is one). The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The class for a volume that a partition type names as Apple's: this one when it
  // holds HFS Plus (wrapped or not), classic HFS otherwise.
  static const CSistema& ClaseApple(TDisco& Dsk, const TVolumen& V);

  const hfsp::TCabecera& Cabecera() const { return Cab_; }
  bool EsHFSX() const { return Cab_.Firma == hfsp::kFirmaHFSX; }
  bool Envuelto() const { return Envuelto_; }
  // Names that differ only in case are distinct (HFSX with binary comparison).
  bool DistingueMayusculas() const { return Comparacion_ == 0xBC; }
  size_t RegistrosDesborde() const { return Desborde_.size(); }

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  bool Espacio(uint64_t& Total, uint64_t& Libre) override;
  // Control characters become "_"; ":" (what the catalog's "/" is shown as) stays.
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }

 private:
  // Every extent of fork Fork (0 data, 0xFF resource) of file Id: the eight of F, then
  // those the extents overflow file holds for it, in file order.
  std::vector<hfsp::TExtension> Extensiones(uint32_t Id, uint8_t Fork, const hfsp::TFork& F) const;
  // Bytes [Off, Off + B.size()) of a fork made of extents E, every extent checked
  // against the volume first. Quien names the file in messages.
  void LeeBytes(const std::vector<hfsp::TExtension>& E, uint64_t Off, std::span<uint8_t> B,
                const std::string& Quien);
  hfsp::TArbolB Arbol(const char* Nombre, uint32_t Id, const hfsp::TFork& F);
  void LeeDesbordamiento();
  void LeeCatalogo();  // hfsplus_catalogo.cpp
  void MiraDiario();
  TCallBack& Datos(const TArchivo& A) const;
  // The whole fork of a small file (a symbolic link's target), Max bytes at most.
  std::string Pequeno(const TCallBack& C, size_t Max, const std::string& Quien);

  hfsp::TCabecera Cab_;
  bool Envuelto_ = false;
  uint8_t Comparacion_ = 0;
  std::string Diario_;  // what the properties say of the journal
  // Extents overflow records: (file id, fork, first file block) -> eight extents.
  std::map<std::tuple<uint32_t, uint8_t, uint32_t>, hfsp::TRegistroExt> Desborde_;
};
