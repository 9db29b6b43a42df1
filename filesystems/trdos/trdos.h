#pragma once
// TR-DOS disks of the ZX Spectrum's Beta Disk interface: 16 sectors of 256 bytes per
// logical track, a catalogue of 128 sixteen-byte entries in sectors 0 to 7 and the
// system sector at 8. Flat and read only. The file type shows as a suffix "<B>".
#include <memory>
#include <string>
#include <vector>

#include "core/modelo.h"

class TSis_TRD : public TSistema {
 public:
  class TCBArch : public TCallBack {
   public:
    TCBArch(int C, int L) : Sector(C), Largo(L) {}
    TArchivo* Archivo = nullptr;
    int Sector;  // first logical sector (track x 16 + sector)
    int Largo;   // bytes
  };

  TSis_TRD(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The blank images this file system makes (create).
  static const std::vector<TFormatoNuevo>& Formatos();

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override;

 private:
  // The disk's geometry as its type byte tells it.
  int Pistas_ = 80, Caras_ = 2;
  TCBArch& Datos(const TArchivo& A) const;
};
