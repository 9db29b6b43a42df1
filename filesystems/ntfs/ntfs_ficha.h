#pragma once
// What the tree and the reader need of one file: its record's flags, its names and
// the streams read (unnamed data, the $I30 index), each joined from every record that
// holds a piece of it (the base record and, through the attribute list, its extension
// records).
#include <cstdint>
#include <string>
#include <vector>

#include "filesystems/ntfs/ntfs_registro.h"
#include "filesystems/ntfs/ntfs_runs.h"

namespace ntfs {

// One attribute's content: the value of a resident one, or the runs of a non-resident
// one joined from all its extents in VCN order.
struct TFlujo {
  bool Presente = false;
  bool Residente = false;
  std::vector<uint8_t> Valor;
  std::vector<TRun> Runs;
  uint64_t Tamano = 0;                         // bytes of content
  uint64_t Inicializado = 0;                   // bytes past this read as zeros
  uint16_t Flags = 0;                          // compressed, encrypted, sparse
  uint8_t UnidadComp = 0;                      // log2 of the clusters per compression unit
  std::vector<std::vector<TRun>> Extensiones;  // while the record is being read

  // Adds one attribute (or one extent of it).
  void Anade(const TAtributoReg& A, uint64_t Clusters);
  // Joins the extents; throws ESistema when they overlap.
  void Cierra();
};

struct TNombreFichero {
  uint8_t Espacio = 0;
  uint64_t Cambio = 0;  // modification time, 100 ns units since 1601-01-01 UTC
  uint32_t Atributos = 0;
  std::string Nombre;
};

struct TFicha {
  bool EnUso = false;  // a "FILE" record with the in-use flag
  TCabeceraRegistro Cab;
  std::vector<TNombreFichero> Nombres;
  // $STANDARD_INFORMATION: the times and flags the system keeps current. The copies
  // in $FILE_NAME are only rewritten when the name changes.
  bool ConInfo = false;
  uint64_t Modificado = 0;  // 100 ns units since 1601-01-01 UTC
  uint32_t Atributos = 0;
  TFlujo Datos, Raiz, Asignacion, Mapa;

  bool EsDir() const { return Cab.Flags & kDirectorio; }
};

}  // namespace ntfs
