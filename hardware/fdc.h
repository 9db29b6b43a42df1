#pragma once
// The floppy-controller layer: a drive is opened by name and then answers calls by
// their codes (input bytes in, output bytes out, true or false), the way the
// low-level floppy image, the controller panel and the format actions talk to it.
// Two controllers answer: the Linux floppy driver (/dev/fd0, /dev/fd1 through
// FDRAWCMD) and a virtual controller whose disks are Extended DSK track images,
// attached with --virtual-floppy A=PATH[,B=PATH]. While a virtual drive is attached
// the virtual controller serves every call.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace fdc {

// Call codes.
constexpr uint32_t kVersionDriver = 0x0022E220;       // out: 4 bytes
constexpr uint32_t kVersionControlador = 0x0022E040;  // out: 1 byte
constexpr uint32_t kPartId = 0x0022E060;              // out: 1 byte
constexpr uint32_t kInfoControlador = 0x0022E414;     // out: 15 bytes
constexpr uint32_t kVelocidad = 0x0022E410;           // in: rate code
constexpr uint32_t kReset = 0x0022E408;
constexpr uint32_t kResultado = 0x0022E404;  // out: FD_CMD_RESULT
constexpr uint32_t kSeek = 0x0022E03C;       // in: cylinder, head
constexpr uint32_t kRecalibra = 0x0022E01C;
constexpr uint32_t kLeeDatos = 0x0022E01A;            // in: transfer block; out: the sector
constexpr uint32_t kEscribeDatos = 0x0022E015;        // in: transfer block; out: the sector
constexpr uint32_t kFormateaPista = 0x0022E034;       // in: format block (1024 bytes)
constexpr uint32_t kEscaneoTemporizado = 0x0022E454;  // in: flags, head; out: 1024 bytes

// The lowest driver version the program works with (1.0.1.9).
constexpr uint32_t kVersionMinima = 0x01000109;

constexpr uint8_t kMFM = 0x40;  // flags byte: MFM recording; 0 for FM
// Rate codes: 0 500 kbit/s, 1 300 kbit/s, 2 250 kbit/s, 3 1 Mbit/s.

constexpr size_t kBloqueFormato = 1024;  // format block and scan result
constexpr size_t kCabeceraFormato = 6;   // bytes before the IDs of a format block
constexpr size_t kCabeceraEscaneo = 6;   // bytes before the IDs of a scan result
constexpr size_t kBloqueTransferencia = 9;
constexpr size_t kInfo = 15;

#pragma pack(push, 1)
struct FD_ID_HEADER {
  uint8_t Cyl, Head, Sector, Size;
};
struct FD_CMD_RESULT {
  uint8_t St0, St1, St2, Cyl, Head, Sector, Size;
};
struct FD_TIMED_ID_HEADER {
  uint32_t RelTime;  // microseconds, little-endian in a scan result
  uint8_t Cyl, Head, Sector, Size;
};
#pragma pack(pop)
static_assert(sizeof(FD_ID_HEADER) == 4 && sizeof(FD_CMD_RESULT) == 7 &&
              sizeof(FD_TIMED_ID_HEADER) == 8);

// Most IDs a scan result holds: (1024 - 6) / 8.
constexpr size_t kMaxIdsEscaneo = (kBloqueFormato - kCabeceraEscaneo) / sizeof(FD_TIMED_ID_HEADER);
// Most IDs a format block holds: (1024 - 6) / 4.
constexpr size_t kMaxIdsFormato = (kBloqueFormato - kCabeceraFormato) / sizeof(FD_ID_HEADER);

// An open drive (or the controller itself, for the version call).
class TCanal {
 public:
  virtual ~TCanal() = default;
  // Sends the call Codigo with the bytes of Entrada; the answer goes into Salida.
  virtual bool Llama(uint32_t Codigo, std::span<const uint8_t> Entrada,
                     std::span<uint8_t> Salida) = 0;
  // Writes what the drive's commands changed to where the disk is kept (a virtual
  // drive's file); a real drive has written it already. Throws EImagen when it cannot.
  virtual void Vuelca() {}
};

// A controller: opens "fdrawcmd" (the version call only) and "FdRaw0" / "FdRaw1".
class TControlador {
 public:
  virtual ~TControlador() = default;
  // Null when the name cannot be opened.
  virtual std::unique_ptr<TCanal> Abre(const std::string& Nombre) = 0;
};

// The controller that serves now: the virtual one while a drive is attached to it,
// else the Linux floppy driver.
TControlador& Controlador();
// Tests put a controller of their own in front of both (null: back to the normal ones).
void UsaControlador(TControlador* C);
// Opens Nombre ("FdRaw0", "/dev/FdRaw1": a leading /dev/ is dropped) on the current
// controller; null when it cannot be opened.
std::unique_ptr<TCanal> Abre(const std::string& Nombre);

// The version check: true when the controller answers a version of at least
// kVersionMinima. Comprueba runs it and remembers the answer (start-up); Presente
// gives the answer remembered (false before the first check).
bool Comprueba();
bool Presente();

// Attaches a virtual drive: Unidad 0 (A:) or 1 (B:) gets the Extended DSK file Ruta.
// An empty file is an unformatted disk. Throws EImagen when the file cannot be read.
void AdjuntaVirtual(int Unidad, const std::string& Ruta);
// The option's value: "A=PATH" or "A=PATH,B=PATH". Throws EImagen naming what is wrong.
void AdjuntaVirtuales(const std::string& Valor);
// Detaches every virtual drive, writing back what was changed (tests; the end).
void SueltaVirtuales();

// Small helpers for the callers.
template <class R>
std::span<const uint8_t> Bytes(const R& r) {
  return {reinterpret_cast<const uint8_t*>(&r), sizeof r};
}
bool LlamaSimple(TCanal& C, uint32_t Codigo, std::span<const uint8_t> Entrada = {});

}  // namespace fdc
