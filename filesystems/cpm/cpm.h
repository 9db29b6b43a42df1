#pragma once
// CP/M 2.2 / 3 volumes of the Amstrad CPC (system and data formats), the PCW and +3
// (geometry from the disk specification in sector 0) and YAZE images (geometry from the
// image's header). All user areas show as one flat list under the root.
//
// A file is every directory entry with its user, name and extension, ordered by
// extent number wherever it stands; with an extent mask above 0 one entry covers
// several 16 KiB extents, as CP/M writes them. Its length is 128-byte records, less
// what the last record's byte count (byte 13, CP/M 3) leaves out. Names are
// "NAME    EXT" in user area 0 and "N:NAME    EXT" in user area N (1-15), so one name in
// two user areas makes two entries; on the host they are "NAME.EXT" and "uN_NAME.EXT".
// A host name of that form goes back to user area N when inserted, and a rename to
// "N:..." (or the host form) moves the file to that user area.
// Writes put new entries into free slots and move nothing; the tree and the counts
// change only after every write succeeded.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/modelo.h"

// The volume's layout, from whichever source the disc offers.
struct TGeometriaCPM {
  int Caras = 1;          // sides
  int Pistas = 40;        // tracks per side
  int SPT = 9;            // physical sectors per track
  int Psh = 2;            // sector size = 128 x 2^Psh
  int Off = 0;            // reserved tracks before the data area
  int Bsh = 3;            // block size = 128 x 2^Bsh
  int BloquesDir = 2;     // blocks of the directory, at the start of the data area
  int64_t Bloques = 0;    // DSM + 1 when the source gives it, else from the tracks
  int Exm = -1;           // extent mask; -1: as CP/M derives it
  int64_t OffBytes = -1;  // byte offset of the data area when not Off tracks of SPT sectors
  std::string Fuente;     // where it came from, for the properties
};

class TSis_CPM : public TSistema {
 public:
  // The record of every node.
  class TCBArch : public TCallBack {
   public:
    std::vector<uint8_t> Cab;  // the 128-byte AmsDOS or +3DOS header, or empty
    TArchivo* Archivo = nullptr;
    std::vector<int32_t> Bloques;  // by position in the file; 0 where the file has a hole
    int64_t Largo = 0;             // bytes of data, without the header
    std::vector<int> Entradas;     // its directory entries, in extent order
    int DirE = -1;                 // the first of them
    uint8_t Usr = 0;
    std::string Nombre11;  // name and extension as stored, 7-bit
  };

  TSis_CPM(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The blank images this file system makes (create).
  static const std::vector<TFormatoNuevo>& Formatos();
  // The layout of the disc of Dsk (throws ESistema when it has none that can be used).
  static TGeometriaCPM Geometria(TDisco& Dsk, const TVolumen& V);

  // Derived at opening.
  std::vector<bool> BMP;  // one per block, true = in use
  int64_t OffDir = 0;     // first sector (of the image) of the data area
  int LenDir = 0;         // directory blocks
  int64_t BloqT = 0, BloqL = 0;
  int DireT = 0, DireL = 0;
  int LBloq3 = 0;       // block size in bytes
  int SecBloque = 0;    // image sectors per block
  bool TablaW = false;  // 16-bit block numbers
  int Exm = 0;
  TGeometriaCPM Geo;

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  TArchivo& EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                           const TOpciones& Op) override;
  bool Comprueba(THallazgos& H) override;
  void BorraArchivo(TArchivo& A) override;
  void ActualizaArchivo(TArchivo& A) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  // CP/M names are capitals: "hello.txt" and "u3_hello.txt" name HELLO.TXT too.
  std::string Pliega(const std::string& Nombre) const override { return cod::Pliega(Nombre); }
  std::string NombreDeWin(const std::string& Nombre) override;

  int Punteros() const { return TablaW ? 8 : 16; }  // block numbers per entry
  // The blocks CP/M puts in one entry: Exm + 1 extents of 16 KiB, at most Punteros().
  int BloquesPorEntrada() const {
    return std::max(1, std::min(Punteros(), (Exm + 1) * (16384 / LBloq3)));
  }

 private:
  std::vector<uint8_t> LeeDirectorio();
  // What was on the medium before each write of a change, to put back when a later
  // write of it fails.
  using TDeshacer = std::vector<std::pair<int64_t, std::vector<uint8_t>>>;
  void Escribe(int64_t Sector, std::span<const uint8_t> B, TDeshacer& Deshacer);
  void Deshaz(TDeshacer& Deshacer);
  void EscribeDirectorio(const std::vector<uint8_t>& D);
  void EscribeDirectorio(const std::vector<uint8_t>& D, TDeshacer& Deshacer);
  void LeeBloque(int32_t B, std::span<uint8_t> Buf);
  void ConstruyeArbol(const std::vector<uint8_t>& D);
  void RecalculaMapa(const std::vector<uint8_t>& D);
  double Abierto_ = 0;
  // The directory as the medium holds it, kept between changes; dropped when a write
  // failed part way, so that the next change reads it again.
  std::vector<uint8_t> Dir_;
  bool DirAlDia_ = false;
};

// The two 128-byte headers of these machines' files.
namespace cabcpm {
bool EsPlus3DOS(std::span<const uint8_t> B);  // signature and checksum
bool EsAmsDOS(std::span<const uint8_t> B);    // checksum of bytes 0-66, not all zero
std::vector<uint8_t> Plus3DOS(uint32_t LongTotal);
std::vector<uint8_t> AmsDOS(uint32_t Long);
}  // namespace cabcpm
