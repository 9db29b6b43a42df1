#pragma once
// What the disk chooser lists: the partitions and the whole disks of /sys/block, each
// with its size columns, queried with the device opened read-only. The floppy
// controller layer adds its own group (FilasExtra).
#include <cstdint>
#include <string>
#include <vector>

struct TFilaDisco {
  std::string Nombre;  // bare, as TIm_Hardware::Crea takes it ("sda", "loop0p1")
  std::string LBA = "-", CHS = "-", Total = "-";  // where the device could not be queried
  bool Consultado = false;
  bool Fisico = false;  // a whole disk
  int64_t NSects = 0;
  int32_t LongSector = 0;
};

struct TGrupoDiscos {
  std::string Cabecera;  // the heading row
  std::vector<TFilaDisco> Filas;
};

// The whole disks (sorted by name, numbers in numeric order; every one, whatever gaps
// the numbering has) and their partitions. Loop devices without a backing file,
// RAM disks and compressed RAM swap are left out.
std::vector<std::string> DiscosEnteros();
std::vector<std::string> ParticionesDe(const std::string& Disco);

// One row: the device opened read-only for the query, "-" in each column when that fails.
TFilaDisco ConsultaDisco(const std::string& Nombre);
// The groups the chooser shows: "Linux" with the partitions, then the whole disks.
std::vector<TGrupoDiscos> GruposDiscos(bool Columnas = true);
// Further groups (the floppy controller layer installs one).
using TGruposExtra = std::vector<TGrupoDiscos> (*)();
inline TGruposExtra FilasExtra = nullptr;

// The columns' texts: LBA "%.0n (%d)", CHS "%.0n, %d, %d", Total in B, KB, MB, GB, TB
// or PB with two decimals (exactly 1024 of a unit stays in that unit).
std::string TextoLBA(int64_t NSects, int32_t LongSector);
std::string TextoCHS(int32_t Pistas, int32_t Caras, int32_t Sectores);
std::string TextoTotal(double Bytes);

// Administrator rights as the window asks for them: the first whole disk opens for
// reading and writing.
bool HayPrivilegiosDisco();
