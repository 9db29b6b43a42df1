#pragma once
// Dragon DOS disks of the Dragon 32/64: 18 sectors of 256 bytes per track, 40 or 80
// tracks, one or two sides, the bitmap and the directory on track 20. Lists, reads and
// deletes; inserting and renaming are not offered.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/modelo.h"

class TSis_Dragon : public TSistema {
 public:
  class TCBArch : public TCallBack {
   public:
    explicit TCBArch(int E) : Entrada(E) {}
    TArchivo* Archivo = nullptr;
    int Entrada;                // the file's first directory entry, 0 to 159
    std::vector<int> Entradas;  // it and its continuation entries, in order
    std::string Danado;         // why the chain of entries cannot be read whole; empty if it can
  };

  struct TBloque {
    int Primero = 0, Cuenta = 0;  // partition sector and number of sectors
  };

  TSis_Dragon(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The blank images this file system makes (create).
  static const std::vector<TFormatoNuevo>& Formatos();

  static constexpr int kEntradas = 160;
  std::array<uint8_t, 512> BMP{};    // the two bitmap sectors
  std::array<uint8_t, 4096> Dirs{};  // the 16 directory sectors
  bool Boot = false;

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void BorraArchivo(TArchivo& A) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }

 private:
  uint8_t* Entrada(int E) { return &Dirs[size_t(E / 10) * 256 + size_t(E % 10) * 25]; }
  // The allocation blocks of entry E with sectors, by its kind (first or continuation).
  std::vector<TBloque> BloquesEntrada(int E);
  // The allocation blocks of the entries, in order. For reading, a damaged chain or a
  // block beyond the disk raises; deleting takes what the good entries name.
  std::vector<TBloque> Bloques(const TCBArch& C, const std::string& Nombre, bool Lectura);
  // The bytes of the last sector the last entry says are used (0 counts as 256).
  int BytesUltimo(const TCBArch& C) {
    const uint8_t n = Entrada(C.Entradas.back())[24];
    return n ? n : 256;
  }
  TCBArch& Datos(const TArchivo& A) const;
  int PistaDir_ = 0;  // first sector of the directory track: the bitmap
  int Sectores_ = 0;  // sectors of the disk
};
