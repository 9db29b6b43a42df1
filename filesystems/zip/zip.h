#pragma once
// A ZIP archive opened as an image file, shown as a read-only file system. Reading a
// member with the header option on puts in front the QDOS header kept in the member's
// QDOS extra field (64 zeros when it has none).
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/modelo.h"
#include "filesystems/qdos/entrada.h"

class TSis_Zip : public TSistema {
 public:
  struct TMenorSinCaso {
    bool operator()(const std::string& A, const std::string& B) const;
  };
  class TCBArch : public TCallBack {
   public:
    TArchivo* Archivo = nullptr;
    int Numero = -1;  // member index; -1 for the root and directories
    std::map<std::string, TArchivo*, TMenorSinCaso> Hijos;  // subdirectories by name
  };

  TSis_Zip(TDisco& Dsk, TVolumen V);
  ~TSis_Zip() override;
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }
  // Reads with the header option put a 64-byte QDOS header in front of every member.
  int64_t LongContenido(const TArchivo& A, const TOpciones& Op) override {
    return A.Long + (Op.ExtraerCab && !A.EsDir() ? 64 : 0);
  }

  // The QDOS header found in the raw bytes of a local extra field (zeros without one).
  static TEntrada CabeceraQDOS(std::span<const uint8_t> Extra);

  struct TZipi;  // the archive reader on the image's stream

 private:
  TCBArch& Datos(const TArchivo& A) const;
  std::vector<uint8_t> ExtraLocal(int Indice);
  std::unique_ptr<TZipi> Zipi;
};
