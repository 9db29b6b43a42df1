#pragma once
// HFS Plus and HFSX volumes built in code, for what no tool here makes: HFSX, hard
// links, forks in more than eight extents, catalogs of many nodes, HFS wrappers and
// damage. The layout is the one the format describes: volume header at byte 1024 and
// its copy 1024 bytes before the end, allocation bitmap, extents overflow and catalog
// B-trees (header node, index nodes, chained leaves), then the file data.
#include <cstdint>
#include <string>
#include <vector>

namespace hfspfix {

using TBytes = std::vector<uint8_t>;

struct TForma {
  uint32_t TamBloque = 4096;
  uint16_t TamNodo = 4096;
  bool HFSX = false;
  uint8_t Comparacion = 0xCF;  // 0xBC: binary names (case-sensitive HFSX)
  std::u16string Nombre = u"Prueba";
  uint32_t Atributos = 0x100;  // unmounted cleanly
};

// Seconds since 1904 of 2024-03-05 06:07:08 UTC.
constexpr uint32_t kFecha = 3792463628u;

struct TFicheroOp {
  uint32_t Tipo = 0x54455854, Creador = 0x74747874;  // "TEXT" "ttxt"
  uint16_t Modo = 0100644;
  uint32_t Especial = 0;  // BSD special (a hard link's inode number)
  uint8_t OwnerFlags = 0;
  uint16_t Flags = 0;
  uint32_t Fecha = kFecha;
  int Trozos = 1;         // extents the data fork is cut into
  uint32_t Recursos = 0;  // bytes of resource fork
};

class TConstructor {
 public:
  explicit TConstructor(TForma O = {});
  // Ids of the entries made; the root is 2.
  uint32_t Carpeta(uint32_t Padre, const std::u16string& Nombre);
  uint32_t Fichero(uint32_t Padre, const std::u16string& Nombre, const TBytes& Datos,
                   const TFicheroOp& Op = {});
  // A record written as is (a damaged one): key name and the record's data.
  void Crudo(uint32_t Padre, const std::u16string& Nombre, const TBytes& Datos);
  TBytes Imagen();

  // Where the last image put its trees (allocation blocks), for damage tests.
  uint32_t BloqueCatalogo = 0, BloqueExtensiones = 0;

 private:
  struct TEntrada {
    uint32_t Padre, Id;
    std::u16string Nombre;
    bool Dir;
    TBytes Datos;
    TFicheroOp Op;
    TBytes CrudoDatos;  // for Crudo
    bool EsCrudo = false;
  };
  TForma O_;
  std::vector<TEntrada> E_;
  uint32_t Siguiente_ = 16;
};

// The bytes of the first "Apple_HFS" partition of an Apple partition map (what xorriso's
// -hfsplus writes beside the ISO 9660 tree); empty when there is none.
TBytes VolumenDeAPM(const TBytes& Disco);

// The volume V (blocks of TamBloque) inside an HFS wrapper.
TBytes Envuelto(const TBytes& V);

inline std::u16string PrivadoFicheros() { return std::u16string(u"\0\0\0\0HFS+ Private Data", 21); }
inline const char16_t* PrivadoCarpetas() { return u".HFS+ Private Directory Data\r"; }

}  // namespace hfspfix
