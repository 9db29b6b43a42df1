#pragma once
// ext2, ext3 and ext4 volumes, read only: the superblock and group descriptors (32- and
// 64-bit), inodes of any size, classic block maps and extent trees, linear and hashed
// directories read linearly, inline data, symbolic links shown (not followed), devices,
// FIFOs and sockets as other entries. The tree is built whole when the file system is
// created; file data is mapped and read when asked. The journal is not replayed.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/modelo.h"
#include "filesystems/ext/ext_inodo.h"
#include "filesystems/ext/ext_super.h"

class TSis_Ext : public TSistema {
 public:
  class TCallBack : public ::TCallBack {
   public:
    explicit TCallBack(uint32_t N) : Inodo(N) {}
    uint32_t Inodo;
    uint16_t Modo = 0, Enlaces = 0;
    uint32_t Uid = 0, Gid = 0;
    std::string Destino;            // a symbolic link's target
    uint32_t Mayor = 0, Menor = 0;  // a device's numbers
  };

  // A run of a file's blocks: Largo blocks from logical block Logico at volume block
  // Fisico; Cero for extents allocated but not written (they read as zeros).
  struct TTramo {
    uint64_t Logico, Fisico, Largo;
    bool Cero;
  };

  TSis_Ext(TDisco& Dsk, TVolumen V);
  // Why a volume is not taken, in the texts the opening reports: empty when it is.
  static std::string Rechazo(const TVolumen& V);
  // The same as the probe's stable reason; the probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override { return A.Nombre; }
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }
  bool Espacio(uint64_t& Total, uint64_t& Libre) override;

  const ext::TSuper& Super() const { return S_; }
  // Inode N, read and decoded. Throws ESistema for a number outside the volume, an
  // inode table outside it or an inode its group never initialised.
  ext::TInodo Inodo(uint32_t N);
  // The runs of inode I's first Bloques logical blocks, in logical order, checked
  // against the volume (ext_mapa.cpp).
  std::vector<TTramo> Mapa(const ext::TInodo& I, uint32_t N, uint64_t Bloques);
  // The bytes of a directory, a slow symlink or a small file: at most Max.
  std::vector<uint8_t> Contenido(const ext::TInodo& I, uint32_t N, uint64_t Max);

 private:
  // Group descriptors (ext.cpp).
  uint64_t BloqueDeDescriptores(uint64_t I) const;
  uint64_t TablaDeInodos(uint64_t Grupo, uint32_t& Sin);
  // Mapping (ext_mapa.cpp).
  void MapaExtents(const ext::TInodo& I, uint32_t N, uint64_t Bloques, std::vector<TTramo>& R);
  void MapaBloques(const ext::TInodo& I, uint32_t N, uint64_t Bloques, std::vector<TTramo>& R);
  void LeeBloque(uint64_t B, std::span<uint8_t> D);
  // The tree (ext_directorio.cpp).
  struct TEntrada {
    std::string Nombre;
    uint32_t Inodo;
  };
  void LeeArbol();
  void LeeDirectorio(const ext::TInodo& I, uint32_t N, const std::string& Ruta,
                     std::vector<TEntrada>& R);
  bool EntradasDe(std::span<const uint8_t> D, std::vector<TEntrada>& R);
  void Aplica(TArchivo& A, TCallBack& C, const ext::TInodo& I);
  std::string Destino(const ext::TInodo& I, uint32_t N);
  // A notice of the opening, to the log; past a few, only their count.
  void Aviso(const std::string& Linea);
  // Data (ext_datos.cpp).
  std::vector<uint8_t> EnLinea(const ext::TInodo& I, uint32_t N, uint64_t Max);
  TCallBack& Datos(const TArchivo& A) const;

  ext::TSuper S_;
  uint64_t BloquesVol_ = 0;  // blocks of the volume the superblock counts and the medium has
  std::unordered_map<uint64_t, std::vector<uint8_t>> Descriptores_;  // by descriptor block
  // Blocks of inode tables read last: a directory's inodes mostly lie together.
  struct TTrozo {
    uint64_t Primero = UINT64_MAX;
    std::vector<uint8_t> Datos;
  };
  std::array<TTrozo, 8> Cache_;
  size_t SiguienteCache_ = 0;
  std::unordered_set<uint64_t> BloquesDir_;  // directory blocks read while opening
  uint64_t Omitidos_ = 0;                    // entries left out while opening
  int Avisos_ = 0;
};
