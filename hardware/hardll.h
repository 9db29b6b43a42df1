#pragma once
// A floppy disk driven at the controller level ("FdRaw0" for A:, "FdRaw1" for B:):
// sector N is cylinder, head and sector of a fixed geometry (TFMT), one controller
// command per sector, each after a seek. Besides sectors it offers the controller's own
// operations: read or write one sector by its ID, format a track with a list of IDs,
// list a track's IDs with their times, and find the geometry of the disk in the drive.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/modelo.h"
#include "hardware/fdc.h"

// A floppy format: geometry and recording parameters.
struct TFMT {
  int32_t C;   // cylinders
  int32_t H;   // heads (1 or 2)
  int32_t S;   // sectors per track, numbered 1 to S
  int32_t N;   // size code: sectors of 128 x 2^N bytes
  int32_t G2;  // gap sent with sector reads and writes
  int32_t G3;  // gap sent with track formats
  int32_t D;   // rate code: 0 500K, 1 300K, 2 250K, 3 1M
  int32_t F;   // command flags: 0x40 MFM, 0 FM
  bool operator==(const TFMT&) const = default;
};

// The format every new floppy image starts with; the geometry actions change it.
inline constexpr TFMT kFMTInicial{80, 2, 9, 2, 10, 62, 2, 64};
extern TFMT FMTActual;

// Empty when V can drive the controller; else the reason.
std::string FMTNoValido(const TFMT& V);

using TArrId = std::vector<fdc::FD_ID_HEADER>;
using TArrTId = std::vector<fdc::FD_TIMED_ID_HEADER>;

class TIm_HardLL : public TImagen {
 public:
  // Path: "/dev/FdRaw0" or "/dev/FdRaw1". Throws EImagen "No se puede acceder al
  // hardware" when the drive does not open.
  explicit TIm_HardLL(const std::string& Path);

  int32_t LSector7 = 2;
  int32_t TSector = 512;
  uint8_t Gap2 = 10, Gap3 = 62, DataRate = 2, Flag = 0x40;
  // True: failures ask (sectors) or raise; false: they pass silently.
  bool Errores = true;

  TFMT FMT() const;
  // Takes V (refused with EDisco when it cannot drive the controller), then sends the
  // data rate and resets the controller.
  void PonFMT(const TFMT& V);
  // The controller's result bytes of the last command.
  fdc::FD_CMD_RESULT Resultado();
  fdc::TCanal& HFdRawCmd() { return *Handle; }

  void LeerProps(TLineas& S) override;
  void Vuelca() override { Handle->Vuelca(); }

  // One sector of TSector bytes: the drive moves to cylinder PC, head PH; C, H, S are
  // the wanted ID's numbers.
  void LeeSector(int PC, int C, int PH, int H, int S, std::span<uint8_t> B);
  void EscribeSector(int PC, int C, int PH, int H, int S, std::span<const uint8_t> B);
  // Formats the track at PC, PH with the IDs of A in their order and filler F; C and H
  // serve the error text.
  void Formatea(int PC, int C, int PH, int H, int F, const TArrId& A);
  // The IDs met in one revolution of cylinder C, head H, with their times.
  TArrTId LeeIDs(int C, int H);
  // Finds the encoding, rate and geometry of the disk in the drive and takes them.
  void DetectaFMT();

 protected:
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override;

 private:
  void Posiciona(int C, int H);
  std::string TextoResultado();
  std::vector<uint8_t> Transferencia(int PH, int C, int H, int S) const;
  // The LBA of sector S of cylinder PC, head PH in this geometry (-1 outside it).
  int64_t LBA(int PC, int PH, int S) const;
  void Sector(bool Escribe, int PC, int C, int PH, int H, int S, std::span<uint8_t> B);
  std::unique_ptr<fdc::TCanal> Handle;
};

// The factory TIm_Hardware::Crea uses for names beginning "Fd".
std::unique_ptr<TImagen> CreaHardLL(const std::string& Path);
