#pragma once
// VMDK disks, read-only: a sparse file with its grain directory and grain tables
// (monolithicSparse, and streamOptimized with deflate-compressed grains and markers), or
// a text descriptor whose extents are files beside it (monolithicFlat, twoGbMaxExtent
// flat or sparse). An extent file is looked for only inside the descriptor's folder.
// Disks with a parent are refused with its name. Little-endian.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "images/disperso.h"

class TIm_VMDK : public TIm_Disperso {
 public:
  explicit TIm_VMDK(std::unique_ptr<TStream> St);
  ~TIm_VMDK() override;
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TStream& St);
  static bool Detecta(TStream& St) { return Motivo(St).empty(); }
  static const CIm_Virtual Clase;

  // A sparse extent: its grain directory, grain tables read as needed.
  struct TGranos {
    TIm_VMDK* Im = nullptr;
    TStream* Flujo = nullptr;
    uint64_t Capacidad = 0;  // sectors
    int32_t LGrano = 7;      // log2 of the sectors per grain
    uint32_t PorTabla = 512;
    bool Comprimido = false, Marcas = false;
    std::vector<uint32_t> Directorio;  // sector of each grain table, 0 for none
    std::string Descriptor;            // the embedded descriptor's text

    void Abre();
    void Lee(uint64_t S, uint32_t C, uint8_t* B);  // inside one grain

   private:
    const std::vector<uint32_t>& Tabla(uint32_t Sector);
    std::unordered_map<uint32_t, std::vector<uint32_t>> Tablas_;
    bool GranoCero_ = false;  // a table entry of 1 is a grain of zeros
    uint64_t Grano_ = 0;      // the grain decompressed last (its sector), 0 for none
    std::vector<uint8_t> Datos_;
  };

  enum class TTipoExtento { Plano, Disperso, Ceros };
  struct TExtento {
    uint64_t Inicio = 0, Sectores = 0;  // sectors of the disk
    TTipoExtento Tipo = TTipoExtento::Ceros;
    TStream* Flujo = nullptr;
    uint64_t Desplazamiento = 0;  // flat: the extent's first sector in its file
    std::unique_ptr<TGranos> Granos;
  };
  std::string TipoCreacion;  // the descriptor's createType
  std::vector<TExtento> Extentos;

  void LeerProps(TLineas& S) override;

 protected:
  void LeeBloque(uint64_t Bloque, uint32_t Dentro, uint32_t C, uint8_t* B) override;

 private:
  void LeeDescriptor(const std::string& Texto, bool Embebido);
  TStream& AbreExtento(const std::string& Nombre);
  std::vector<std::unique_ptr<TStream>> Ficheros_;
};
