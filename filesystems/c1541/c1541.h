#pragma once
// Commodore 1541 disks (D64 images of 35 or 40 tracks): 256-byte sectors, files as
// chains of blocks linked by track and sector, the BAM at 18/0 and the directory chain
// from 18/1. Flat and read only. Tracks 36 to 40 (17 sectors each) are mapped when the
// image holds them.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/modelo.h"

class TSis_C64 : public TSistema {
 public:
  class TCBArch : public TCallBack {
   public:
    TCBArch(int C, int64_t L) : Sector(C), Largo(L) {}
    TArchivo* Archivo = nullptr;
    int Sector;     // partition sector of the first block; -1 when the entry names none
    int64_t Largo;  // bytes the chain holds (blocks x 254 where it is broken), -1 for the directory
    int Bloques = 0;  // the directory's count of blocks
    // The name as stored, with its 0xA0 padding: the entry is matched and written back
    // with these, whatever the host shows.
    std::array<uint8_t, 16> Crudo{};
  };

  TSis_C64(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The blank images this file system makes (create).
  static const std::vector<TFormatoNuevo>& Formatos();

  // Partition sector of track T, sector S on a disk of Pistas tracks; -1 when the disk
  // has no such sector.
  static int SectorDe(int T, int S, int Pistas = 35);
  int Pistas() const { return Pistas_; }

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }

 private:
  // Bytes the chain from Sector holds; -1 when it is broken.
  int64_t LargoCadena(int Sector);
  // The bytes a chain from Sector contributes: 254 per block, the used part of the
  // last one; all 256 of every block for the directory.
  std::vector<uint8_t> LeeCadena(int Sector, bool Dir, const std::string& Nombre);
  TCBArch& Datos(const TArchivo& A) const;
  int Pistas_ = 35;
};
