#pragma once
// Amiga floppies (ADF, 880 KB and 1.76 MB) and hard-disk partitions with the old or
// the fast file system (DOS\0 to DOS\5): a boot block "DOS" at 0, the root block in
// the middle of the volume, directories as 72-slot hash tables of header blocks, files
// as tables of data block pointers continued in extension blocks. Every block's
// checksum is verified. The whole tree is read when the file system is created.
// Links are shown, never followed. Writes (files, directories, deletion, renaming) on
// DOS\0 to DOS\3; the directory caches of DOS\4 and DOS\5 are read only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/codigos.h"
#include "core/comprobacion.h"
#include "core/modelo.h"
#include "filesystems/amiga/amiga_bloques.h"

class TSis_Amiga : public TSistema {
 public:
  class TCBArch : public TCallBack {
   public:
    explicit TCBArch(uint32_t B) : Bloque(B) {}
    TArchivo* Archivo = nullptr;
    uint32_t Bloque;          // the header block
    uint32_t Proteccion = 0;  // the protection long
    int32_t Subtipo = 0;      // the secondary type
    uint32_t Real = 0;        // a hard link's target header block
    std::string Comentario;
    std::string Destino;  // a soft link's path; a hard link's target block as text
  };

  TSis_Amiga(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The blank images this file system makes (create).
  static const std::vector<TFormatoNuevo>& Formatos();

  // The root block's number: the middle of the volume.
  static uint32_t BloqueRaiz(int64_t Bloques) { return uint32_t((Bloques - 1 + 2) / 2); }

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }
  // Names compare regardless of case, as the file system's hash does.
  std::string Pliega(const std::string& Nombre) const override { return cod::Pliega(Nombre); }
  bool Espacio(uint64_t& Total, uint64_t& Libre) override;

  TArchivo& EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                           const TOpciones& Op) override;
  TArchivo& CreaDirectorio(TArchivo& Dir, const std::string& Nom) override;
  void BorraArchivo(TArchivo& A) override;
  // A.Nombre changed: the header takes the new name and moves to its hash slot.
  void ActualizaArchivo(TArchivo& A) override;
  void MueveArchivo(TArchivo& A, TArchivo& Papi) override;
  // Every block the tree holds against the bitmap, the checksums of every block read.
  bool Comprueba(THallazgos& H) override;

  amiga::TVariante Variante;
  uint8_t Flags = 0;  // the boot block's fourth byte

 private:
  using TBloque = std::vector<uint8_t>;
  // Block N, its bounds and, when Suma, its checksum at Pos verified.
  TBloque Bloque(uint32_t N, const char* Que, int Pos = amiga::oSuma);
  // Header block N of an entry, its types checked.
  TBloque Cabecera(uint32_t N);
  void LeeArbol();
  void LeeDirectorio(TArchivo& Dir, const TBloque& B, std::vector<TArchivo*>& Pendientes);
  // The data blocks of a file in order, from its header and extension blocks.
  std::vector<uint32_t> BloquesDatos(const TArchivo& A, uint32_t Cab, uint64_t Largo);
  // Its extension blocks, as many as the size needs.
  std::vector<uint32_t> Extensiones(uint32_t Cab, size_t Datos);
  TCBArch& Datos(const TArchivo& A) const;

  // Writing (amiga_escritura.cpp). Every change is ordered so that a write that fails
  // leaves at worst blocks marked used that nothing holds.
  void PreparaEscritura();
  // The bitmap as the volume holds it: true for a free block.
  std::vector<bool> LeeMapa();
  std::vector<uint8_t> NombreNuevo(TArchivo& Dir, const std::string& Nom, const TArchivo* Yo);
  std::vector<uint32_t> Reserva(size_t N);
  void MarcaMapa(const std::vector<uint32_t>& Bloques, bool Libres);
  void Graba(uint32_t N, TBloque& B, int Pos = amiga::oSuma);
  // A new header block N named Nombre, linked at the head of its slot in Dir.
  void Enlaza(TArchivo& Dir, uint32_t N, TBloque& H, const std::vector<uint8_t>& Nombre);
  // Takes header N out of its slot's chain in Dir.
  void Desenlaza(TArchivo& Dir, uint32_t N, const std::vector<uint8_t>& Nombre);
  // Moves A, just linked at the head of its slot's chain, to where a reading of Dir
  // would list it.
  void Coloca(TArchivo& Dir, TArchivo& A);
  TArchivo& Nueva(TArchivo& Dir, uint32_t N, int32_t Subtipo, const std::string& Nom, int64_t Largo,
                  double Momento);
  [[noreturn]] static void Corrupto(const std::string& Que);

  uint32_t Bloques_ = 0, Raiz_ = 0;
  std::string NombreVol_;
  double Creado_ = 0, Modificado_ = 0;
  bool MapaValido_ = false;
  std::vector<uint32_t> Mapas_;  // the bitmap blocks
  std::vector<bool> Visto_;      // header blocks already in the tree
  std::vector<bool> Libre_;      // the bitmap, once a write has loaded it
  int Hojas_ = 0;
  // While the tree is read: every entry by header block, and the hard links.
  std::unordered_map<uint32_t, TArchivo*> PorBloque_;
  std::vector<TCBArch*> Enlaces_;
};
