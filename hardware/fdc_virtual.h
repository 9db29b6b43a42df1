#pragma once
// The virtual floppy controller: its disks are Extended DSK files read into the shared
// track model (images/pistas.h) with their sector data and each track's data rate and
// recording mode. It answers seek, recalibrate, read and write by ID, format track
// (the track is replaced), the timed ID scan (times of a 300 rpm rotation in the
// sectors' physical order), the result of the last command, data rate, reset and the
// information calls, and fails with the controller's status bits: no data, missing
// address mark, data CRC error, write protect. Changes are written back to the file
// when a drive's channel is flushed (the end of every writing action) or closed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/flujo.h"
#include "hardware/fdc.h"
#include "images/pistas.h"

namespace fdc {

struct TSectorVirtual {
  pst::TIdSector Id;
  uint8_t ST1 = 0, ST2 = 0;    // the status the controller meets reading it
  std::vector<uint8_t> Datos;  // as stored; a shorter sector reads on with zeros
};

struct TPistaVirtual {
  // Extended DSK track bytes: rate 0 unknown, 1 single/double density, 2 high, 3
  // extra high; mode 0 unknown, 1 FM, 2 MFM. Unknown reads as double density MFM.
  uint8_t Velocidad = 0, Modo = 0;
  uint8_t N = 2, Gap3 = 0x4E, Relleno = 0xE5;
  std::vector<TSectorVirtual> Sectores;  // physical order
};

struct TDiscoVirtual {
  int Pistas = 0, Caras = 0;
  std::vector<std::optional<TPistaVirtual>> Lugar;  // cylinder-major, as pst::TDiscoPistas
  bool Protegido = false;  // write protected (the file could not be written)

  TPistaVirtual* Pista(int Cilindro, int Cara);
  // Makes room for the track (formatting beyond the last track or on a second side).
  TPistaVirtual& CreaPista(int Cilindro, int Cara);

  // Reads a DSK or Extended DSK file. Throws EImagen when its tracks cannot be read.
  static TDiscoVirtual Lee(TStream& St);
  // The disk as an Extended DSK file.
  std::vector<uint8_t> Serializa() const;
};

// The most a track block of an Extended DSK file can hold (its size byte x 256).
constexpr size_t kMaxBloquePista = 255 * 256;
// Cylinders the head reaches: a seek further fails.
constexpr int kMaxCilindro = 85;

// The controller's state for one drive and the commands it runs; the virtual
// controller's drives are these. Public so that tests and fuzzing drive it directly.
class TUnidadVirtual {
 public:
  TDiscoVirtual Disco;
  int Cilindro = 0;        // where the head is
  uint8_t Rate = 2;        // the rate code last set
  FD_CMD_RESULT Ultimo{};  // result of the last command
  bool Cambiado = false;   // written or formatted since it was read

  bool Llama(int Unidad, uint32_t Codigo, std::span<const uint8_t> Entrada,
             std::span<uint8_t> Salida);

 private:
  bool Falla(uint8_t Cabeza, int Unidad, uint8_t ST1, uint8_t ST2, const pst::TIdSector& Id);
  // The track under the head when it can be read with these flags and the rate set.
  TPistaVirtual* Legible(uint8_t Flags, uint8_t Cabeza);
  bool Transfiere(int Unidad, bool Escribe, std::span<const uint8_t> Bloque,
                  std::span<uint8_t> Datos);
  bool Formatea(int Unidad, std::span<const uint8_t> Bloque);
  bool Escanea(int Unidad, std::span<const uint8_t> Entrada, std::span<uint8_t> Salida);
};

// True when rate code Rate reads a track recorded at the Extended DSK rate byte V.
bool VelocidadCasa(uint8_t Rate, uint8_t V);

}  // namespace fdc
