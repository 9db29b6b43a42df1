#pragma once
// QubIDE hard-disk volumes of the QL: a block map and a tree of level-2 directories
// whose entries are QDOS file headers. Read and write.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/modelo.h"
#include "filesystems/qdos/qdos.h"

// True when S begins with P, letters compared in the host code page's upper case.
bool EmpiezaSinCasoQL(const std::string& S, const std::string& P);

class TSis_QubIDE : public TSis_QDOS {
 public:
  class TCBArch : public TSis_QDOS::TCBArch {
   public:
    int NEntrada = 0;  // index of the entry in its parent directory
    // A directory whose number was already expanded elsewhere in the tree (a loop or
    // a shared directory): shown without children, never deleted.
    bool Repetido = false;
    // A deletion cleared the slot on the medium but failed to free the blocks: the slot
    // stays reserved for this node until the deletion is repeated.
    bool SinSlot = false;
  };

  TSis_QubIDE(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The blank images this file system makes (create).
  static const std::vector<TFormatoNuevo>& Formatos();

  std::vector<uint8_t> Mapa;  // the map area as far as it holds map entries
  int NBLibres = 0;
  int NBTotal = 0;

  void LeerProps(TLineas& S) override;
  TArchivo& EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                           const TOpciones& Op) override;
  TArchivo& CreaDirectorio(TArchivo& Dir, const std::string& Nom) override;
  void BorraArchivo(TArchivo& A) override;
  // Rename (the new name in A.Nombre) and move to another directory; a directory takes
  // the entries below it along (their names carry its name in front).
  void ActualizaArchivo(TArchivo& A) override;
  void MueveArchivo(TArchivo& A, TArchivo& Papi) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override;
  // The directory's name and "_" in front unless already there, cut to 36 characters;
  // the name of an entry already in Dir that differs only in letter case wins.
  std::string NombreEnDirectorio(const TArchivo& Dir, const std::string& Nom) override;
  bool Comprueba(THallazgos& H) override;
  bool Espacio(uint64_t& Total, uint64_t& Libre) override {
    Total = uint64_t(NBTotal) * TamBloque(), Libre = uint64_t(NBLibres) * TamBloque();
    return true;
  }

  // The number of map entries that the free test calls free.
  int CuentaLibres() const;
  // Block B's map entry, for the consistency check: free, or owner and index.
  bool BloqueLibre(int B) const { return Libre(B); }
  uint16_t DuenoBloque(int B, int Campo) const { return EntradaMapa(B, Campo); }

 private:
  bool Libre(int B) const;
  bool Libre(const lec::TLector<>& M, int B) const;
  // Word Campo (0 owner, 1 index) of block B's map entry (in M, a view of Mapa).
  uint16_t EntradaMapa(int B, int Campo) const;
  static uint16_t EntradaMapa(const lec::TLector<>& M, int B, int Campo);
  void LeeBloques(int64_t N, int32_t C, std::span<uint8_t> B) override;
  void EscribeS(int64_t N, int32_t C, std::span<const uint8_t> B);
  void EscribeMapa();
  TCBArch& Datos(const TArchivo& A) const;
  void Construye(const TEntrada* E, TArchivo* Padre, int N, int Nivel, std::vector<bool>& Vistos,
                 const qdos::TIndice& Ind);
  // Blocks an allocation may use: those the map describes that the medium holds.
  int BloquesUsables() const;
  int PrimerHueco(int N) const;
  int SlotLibre(const TArchivo& Dir);
  // Locates byte P of directory Dir's content: the sector and the offset inside it.
  void SectorDe(const TCBArch& Dir, uint64_t P, int64_t& Sector, size_t& Offset) const;
  // The host file begins with a QDOS header of itself: its length is the file's size
  // and its name fits.
  static bool CabeceraPropia(TStream& St);
  TArchivo& Escribe(TStream* St, TArchivo& Dir, const std::string& Nom, const TOpciones& Op);
  void CompruebaBorrable(const TArchivo& A) const;
  // Nom (host code page) with Dir's name and "_" in front unless already there.
  static std::string ConPrefijo(const TArchivo& Dir, const std::string& Nom);
  // The entry of Dir other than Excepto whose name is Nom but for letter case.
  static const TArchivo* Igual(const TArchivo& Dir, const std::string& Nom,
                               const TArchivo* Excepto);
  // A renaming's full name Nom (from Pedido, model text) is refused unless whole,
  // printable and in the host code page.
  static void CompruebaNombre(const std::string& Nom, const std::string& Pedido);
  // Record E into slot Slot of directory Dir (one sector read and written).
  void EscribeRegistro(const TCBArch& Dir, int Slot, const TEntrada& E);
  // The new names of the entries below Dir when its name goes from Viejo to Nuevo.
  void NombresBajo(const TArchivo& Dir, const std::string& Viejo, const std::string& Nuevo,
                   std::vector<std::pair<TArchivo*, std::string>>& Lista) const;
  // Writes entry A's record with name Nom into slot Slot of Dir; memory follows.
  void Renombra(TArchivo& A, const TCBArch& Dir, int Slot, const std::string& Nom);

  // Blocks claimed twice make the volume read-only at opening (qubide_comprueba.cpp).
  void CompruebaAlAbrir();
  void CompruebaEscribible() const;
  std::string SoloLectura_;  // why the volume takes no writes; empty when it does

  bool Intercambia_ = false;    // the medium's words reach us exchanged (general edition)
  uint32_t SecMapa_ = 0;        // sectors held in Mapa
  bool LibreEstricto_ = false;  // a free block's index word is 0 as well
};
