#pragma once
// A volume: the bytes of one partition (or of the whole image) as a file system sees
// them, counted in sectors of its own unit. A scheme makes one per partition in the
// unit of its table; a file system whose sectors are another size takes the same bytes
// in its own unit (EnSectoresDe) and so changes nothing anybody else sees. Every
// transfer is checked against the volume's length before it reaches the image.
#include <cstdint>
#include <span>
#include <string>

class TImagen;

// What a write overwrites. Cambia: sectors the image's state may reference, whose old
// bytes the action's journal keeps. Nueva: space that nothing referenced when the action
// began (a new file's data clusters), which needs none.
enum class TEscritura { Cambia, Nueva };

class TVolumen {
 public:
  // A transformation the medium keeps its bytes in (the QL scheme's exchanged words):
  // the same function turns the medium's order into the file systems' and back.
  using TTransforma = void (*)(std::span<uint8_t> B);

  // No medium: every transfer is refused. A stand-in has one of these.
  TVolumen() = default;
  // The whole image, in its own sectors.
  explicit TVolumen(TImagen& Medio);

  // The bytes from sector Primero of this volume, Cuantos sectors long (negative: up to
  // this volume's end), in this volume's unit; a range reaching past the end is kept as
  // the table says, and its transfers past the end are refused.
  TVolumen Tramo(int64_t Primero, int64_t Cuantos) const;
  // The same bytes counted in sectors of 2^L bytes. A unit smaller than the medium's
  // sector reads through a bounce buffer; writes there are refused.
  TVolumen EnSectoresDe(int32_t L) const;
  // The same volume with its bytes kept transformed on the medium.
  TVolumen Transformado(TTransforma T) const;

  TImagen* Medio() const { return Medio_; }
  // True for the whole image: its transfers are checked by the image alone.
  bool Entero() const { return Entero_; }
  uint64_t Inicio() const { return Inicio_; }  // first byte on the medium
  uint64_t Bytes() const { return Bytes_; }
  int32_t LSector() const { return LSector_; }
  uint32_t LongSector() const { return uint32_t(1) << LSector_; }
  // Whole sectors of the volume (a partial last sector is left out).
  int64_t Sectores() const { return int64_t(Bytes_ >> LSector_); }
  // The volume's first sector in the medium's sectors (rounded down).
  int64_t SectorInicial() const;
  // Sectors of the volume that lie on the medium (a table may claim more).
  int64_t SectoresEnMedio() const;
  // Bytes of C sectors; throws when that does not fit a buffer.
  size_t BytesDe(int32_t C) const;

  // Writable: the medium is, and nothing took this volume's writing away.
  bool RW() const;
  // Writing can only be taken away (a write-protected volume, a damaged structure).
  void QuitaEscritura() { RW_ = false; }

  // Names on FAT volumes here are Shift-JIS (the PC-98 scheme, some semi-raw images).
  bool NombresShiftJIS = false;
  // The scheme's type of the partition where it has one ("0x0C" in an MBR, the type
  // GUID in a GPT); empty otherwise.
  std::string Tipo;
  // The partition's number as its table numbers it (MBR slots 1-4 and logical drives
  // from 5, GPT and APM entries, PC-98 and QL slots), as fdisk and lsblk show it; 0 for
  // the whole disk or a volume the table does not number.
  int Numero = 0;

  // C sectors from sector N of the volume. EDisco past the volume's end, EImagen past
  // the image's.
  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) const;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B,
               TEscritura Modo = TEscritura::Cambia) const;
  // Sectors N..N+C-1 of the volume stop being referenced (see TImagen::Libera).
  void Libera(int64_t N, int64_t C) const;
  // For detection: reads the sectors when they all exist; false when they do not or the
  // read fails.
  bool LeeSiExiste(int64_t N, int32_t C, std::span<uint8_t> B) const;
  // True when sectors N to N+C-1 lie in the volume.
  bool Contiene(int64_t N, int64_t C) const;

 private:
  // The first byte of sector N of a transfer of C sectors, checked.
  uint64_t Posicion(int64_t N, int32_t C, size_t Tam) const;
  void LeeBytes(uint64_t P, std::span<uint8_t> B) const;

  TImagen* Medio_ = nullptr;
  uint64_t Inicio_ = 0;
  uint64_t Bytes_ = 0;
  int32_t LSector_ = 9;
  bool RW_ = true;
  bool Entero_ = false;
  TTransforma Transforma_ = nullptr;
};
