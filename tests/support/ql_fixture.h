#pragma once
// QL media laid out byte by byte from the on-disk tables, for the tests: QubIDE volumes
// (volume header, 4-byte map entries, directories of 64-byte QDOS headers), the QL
// partition table, and QL floppies (3-byte map entries, skewed logical sectors). Kept
// apart from the production code on purpose: it is the second opinion.
#include <cstdint>
#include <string>
#include <vector>

namespace qlfix {

// A 64-byte QDOS header.
std::vector<uint8_t> Cabecera(uint32_t Largo, uint8_t Tipo, const std::string& Nombre,
                              uint16_t NFich, uint32_t Par0 = 0, uint32_t FechaUpd = 0);

class TQubIDE {
 public:
  // A volume of Total blocks of SecBlk sectors; the map takes BloquesMapa blocks and
  // the root RaizBloques blocks right after it.
  TQubIDE(uint16_t Total, uint16_t SecBlk, uint16_t BloquesMapa, uint16_t RaizBloques = 1);

  // A file in directory Dir (file number; 0 the root) with the full QDOS name Nombre;
  // its content is a header and Datos. Salto leaves that many free blocks between its
  // blocks (a fragmented file). Returns the file number (its first block).
  int Fichero(int Dir, const std::string& Nombre, const std::vector<uint8_t>& Datos,
              uint8_t Tipo = 0, int Salto = 0);
  // A directory of Bloques blocks.
  int Directorio(int Dir, const std::string& Nombre, int Bloques = 1);
  // Puts a raw 64-byte record at slot Slot of directory Dir (and its length there).
  void Slot(int Dir, int Slot, const std::vector<uint8_t>& Registro);
  // A map entry set by hand.
  void Mapa(int Bloque, uint16_t Dueno, uint16_t Indice);
  void Libera(int Bloque);
  // Bytes of the volume; B of a block inside it.
  std::vector<uint8_t> V;
  size_t Bloque(int B) const { return size_t(B) * SecBlk_ * 512; }
  int Libres() const;
  uint16_t SecBlk() const { return SecBlk_; }

 private:
  struct TDir {
    int Numero;
    std::vector<int> Bloques;
    int Slots = 0;
  };
  int Toma();  // the next free block
  size_t ByteDe(const TDir& D, size_t Pos) const;
  TDir& Busca(int Numero);
  void Ocupa(int Bloque, uint16_t Dueno, uint16_t Indice);
  void PonLibres();
  uint16_t SecBlk_;
  uint16_t Total_;
  std::vector<TDir> Dirs_;
};

// A disk with the QL partition table in sector 0 (which is the first volume's header):
// each volume goes at its start, in units of Unidad sectors. Intercambiado exchanges
// the bytes of every 16-bit word of the result, as PC copies of QL disks hold them.
struct TParticionQL {
  uint16_t Inicio;  // in units
  std::vector<uint8_t> Volumen;
  int Entrada = -1;  // table entry (0-31); -1: the next one
};
std::vector<uint8_t> DiscoQL(const std::vector<TParticionQL>& P, uint16_t Unidad,
                             bool Intercambiado = false);
void Intercambia(std::vector<uint8_t>& B);

// A QL floppy: 80 cylinders of 2 x 9 (double density, "QL5A") or 2 x 18 ("QL5B")
// sectors, three sectors per block, the given skew. Files go in slots 1, 2, ...
struct TFicheroQL {
  std::string Nombre;
  std::vector<uint8_t> Datos;  // without header
  bool Libre = false;          // an empty slot (LChrs 0) in its place
};
struct TDisqueteQL {
  bool HD = false;
  uint16_t Skew = 5;
  std::vector<TFicheroQL> Ficheros;
  std::vector<uint8_t> Logi;  // empty: side 0 sectors 0,3,6,1,4,7,2,5,8 then side 1
};
std::vector<uint8_t> Disquete(const TDisqueteQL& D);
// Physical sector of logical sector A on such a floppy, from the table as built.
int64_t FisicoDisquete(const std::vector<uint8_t>& Imagen, int64_t A);

}  // namespace qlfix
