#pragma once
// Disks of the 8-bit machines laid out byte by byte from their on-disk tables, for the
// tests: TR-DOS, Commodore 1541 (D64), Dragon DOS and EPL images. Kept apart from the
// production code on purpose: it is the second opinion.
#include <cstdint>
#include <string>
#include <vector>

namespace ochofix {

// Bytes of Datos generated from a seed, so that every file differs.
std::vector<uint8_t> Relleno(size_t N, uint8_t Semilla);

// ---------------------------------------------------------------- TR-DOS
struct TFicheroTRD {
  std::string Nombre;  // up to 8 bytes, padded with spaces
  char Tipo = 'C';
  std::vector<uint8_t> Datos;
};
// A disk of the given type byte (0x16: 80 tracks, two sides; 0x19: 40 tracks, one side)
// with the files laid out from track 1, sector 0, one after another.
std::vector<uint8_t> DiscoTRD(const std::vector<TFicheroTRD>& F, uint8_t TipoDisco = 0x19);
// A small disk of each kind for the suites that run over every format.
std::vector<uint8_t> MuestraTRD();

// ---------------------------------------------------------------- Commodore 1541
struct TFicheroC64 {
  std::string Nombre;          // up to 16 bytes, padded with 0xA0
  uint8_t Tipo = 0x82;         // closed PRG
  std::vector<uint8_t> Datos;  // at least one byte
  int Pista = 0;               // first track (0: the next free one)
};
// Partition sector of track T (1 to 40), sector S.
int SectorC64(int T, int S);
// A D64 of 35 or 40 tracks, with the error map after the sectors when asked. Files are
// laid out with an interleave of 10 sectors, skipping track 18; the directory chain
// runs 18/1, 18/4, 18/7...
std::vector<uint8_t> DiscoD64(const std::vector<TFicheroC64>& F, int Pistas = 35,
                              bool MapaErrores = false);
// Files of whole blocks, so that the listed length (blocks x 254) is the content's.
std::vector<uint8_t> MuestraD64();

// ---------------------------------------------------------------- Dragon DOS
struct TFicheroDragon {
  std::string Nombre, Ext;  // up to 8 and 3 bytes, zero padded
  std::vector<uint8_t> Datos;
  int Trozos = 1;  // allocation blocks the sectors are split into (one free sector between)
  bool Protegido = false;
};
// The sector of the directory track where the bitmap begins.
inline int PistaDragon(int Caras) { return Caras * 360; }
// A disk of 40 or 80 tracks, one or two sides, 18 sectors of 256 bytes.
std::vector<uint8_t> DiscoDragon(const std::vector<TFicheroDragon>& F, int Pistas = 40,
                                 int Caras = 1, bool Boot = false);
std::vector<uint8_t> MuestraDragon();
// Byte of the directory entry E in the image.
size_t EntradaDragon(int Caras, int E);
// True when the bitmap marks sector S free.
bool LibreDragon(const std::vector<uint8_t>& Disco, int Caras, int S);

// ---------------------------------------------------------------- EPL
struct TPistaEPL {
  int Cil = 0, Cara = 0;
  int Sectores = 9;
  int Codigo = 2;              // size code: 128 << Codigo bytes per sector
  std::vector<uint8_t> Datos;  // the track's data (empty: generated from the position)
};
// The unpacked chain of track blocks, closed by a block of type "0".
std::vector<uint8_t> CuerpoEPL(const std::vector<TPistaEPL>& P);
// The packing of the body: runs as 0xF1, v, n; every 0xF1 escaped.
std::vector<uint8_t> EmpaquetaEPL(const std::vector<uint8_t>& Cuerpo);
// A whole file: Registros header records, the packed body, a 512-byte trailer.
std::vector<uint8_t> ImagenEPL(const std::vector<uint8_t>& Cuerpo, int Registros = 2,
                               bool Cola = true);
// The tracks of a disk image of Pistas x Caras x Sectores sectors of 128 << Codigo bytes.
std::vector<TPistaEPL> PistasEPL(const std::vector<uint8_t>& Disco, int Pistas, int Caras,
                                 int Sectores, int Codigo);
// A Dragon DOS disk kept as an EPL image.
std::vector<uint8_t> MuestraEPL();
// The data a track of the fixture holds when TPistaEPL::Datos is empty.
std::vector<uint8_t> DatosPistaEPL(const TPistaEPL& P);

}  // namespace ochofix
