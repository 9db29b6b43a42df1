#pragma once
// A Linux block device (/dev/NAME: a whole disk or a partition) as an image. Reads go
// through the page cache in large runs; writes go straight to the device (O_DIRECT),
// so that a failing write is reported for its own sector and the data has reached the
// device when the call returns. A whole disk opened for writing is held exclusively
// (O_EXCL): the kernel refuses that while one of its partitions is mounted, and
// nobody can mount it while we write.
#include <string>

#include "hardware/bloques.h"

enum class TAperturaDispositivo {
  Normal,    // read and write where allowed, else read only
  Consulta,  // read only, nothing held: for listing the devices
};

class TIm_HardWin : public TIm_Bloques {
 public:
  // Path: "/dev/" and the device name. A regular file is accepted only where Fichero
  // is set (tests let a file stand in for a device), with 512-byte sectors.
  explicit TIm_HardWin(const std::string& Path,
                       TAperturaDispositivo Modo = TAperturaDispositivo::Normal,
                       bool Fichero = false);
  ~TIm_HardWin() override;
  TIm_HardWin(const TIm_HardWin&) = delete;
  TIm_HardWin& operator=(const TIm_HardWin&) = delete;

  bool Fisico = false;   // a whole disk, not a partition
  bool Ocupado = false;  // writing was refused because the device is in use (mounted)
  std::string Ruta() const { return Ruta_; }

  void LeerProps(TLineas& S) override;
  void Vacia() override;
  // Drops the cached pages of the device, so that the next reads come from the device.
  void OlvidaCache();

  // Throws the refusal of a device that cannot be written (busy or read-only).
  void CompruebaEscribible() const;

 protected:
  bool LeeCrudo(int64_t N, int32_t C, uint8_t* B) override;
  bool EscribeCrudo(int64_t N, int32_t C, const uint8_t* B) override;
  bool LeeSector(int64_t N, uint8_t* B) override;

 private:
  void LeeGeometria(bool Fichero);
  uint8_t* Rebote();
  std::string Ruta_;
  int Fd_ = -1;
  int FdDirecto_ = -1;  // the same device without the page cache, -1 where refused
  uint8_t* Rebote_ = nullptr;
  bool Sucio_ = false;  // buffered writes not yet flushed
};

// The factory of TIm_Hardware for every name that is not a floppy controller.
std::unique_ptr<TImagen> CreaHardWin(const std::string& Path);
