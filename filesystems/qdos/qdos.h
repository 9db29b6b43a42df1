#pragma once
// What the QDOS file systems share (QubIDE volumes, QL floppies): a block map that
// names for every block its file number and index in the file, files whose content is
// their blocks in index order beginning with a copy of their 64-byte header, and the
// reading of such contents with or without that header.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/modelo.h"
#include "filesystems/qdos/entrada.h"

class TSis_QDOS : public TSistema {
 public:
  // The CallBack of every entry.
  class TCBArch : public TCallBack {
   public:
    TEntrada Entrada;
    TArchivo* Archivo = nullptr;
    int Numero = 0;
    // Block numbers by block index; -1 where no map entry names the index.
    std::vector<int32_t> Bloques;
    // The map leaves an index without a block (the list is then cut short).
    bool Hueco = false;
    // The map gives the file a block that lies outside the medium.
    bool Fuera = false;
  };

  int NSecBlk = 0;  // sectors per block

  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  // Long counts the 64-byte header, which only reads with the header option include.
  int64_t LongContenido(const TArchivo& A, const TOpciones& Op) override {
    return A.EsDir() || Op.ExtraerCab ? A.Long
                                      : std::max<int64_t>(A.Long - int64_t(TEntrada::Tam), 0);
  }

 protected:
  TSis_QDOS(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {}

  uint32_t TamBloque() const { return uint32_t(NSecBlk) * 512; }
  // C sectors of the volume's block space from sector N (block b begins at b * NSecBlk).
  virtual void LeeBloques(int64_t N, int32_t C, std::span<uint8_t> B) = 0;
  // Sectors of the partition that the image holds: the volume may use no more.
  int64_t SectoresMedio() const;
  // Calls F for the content bytes [0, Bytes) of the entry, in pieces of whole sectors
  // (consecutive blocks together, at most a few MiB each); F gets the piece's offset in
  // the content and its bytes. A list with a gap or outside the medium is refused.
  void LeeContenido(const TCBArch& C, uint64_t Bytes,
                    const std::function<void(uint64_t, std::span<uint8_t>)>& F);
  // The entry's record, checked to be this file system's.
  template <class CB = TCBArch>
  CB& DatosDe(const TArchivo& A, const char* Error) const {
    auto* c = dynamic_cast<CB*>(A.CallBack());
    if (!c || &A.Sistema() != this) throw ESistema(Error);
    return *c;
  }
  // The directory's own record replaces the first 64 bytes of its content as well (for
  // the root, whose record is zero, they read as zeros).
  bool CabEnDirectorio_ = false;
};

namespace qdos {

// Block lists of every file number, built in one pass over the map.
class TIndice {
 public:
  // Dueno(b, Fichero, Indice) tells who owns block b; false for a free block.
  using TDueno = std::function<bool(int, uint32_t&, uint32_t&)>;
  TIndice(int NBloques, const TDueno& Dueno);
  // The block list of file C.Numero into C; a list naming a block at or above
  // BloquesMedio is refused (Fuera) and kept empty.
  void Llena(TSis_QDOS::TCBArch& C, int64_t BloquesMedio) const;

 private:
  struct TLista {
    uint32_t Cuenta = 0;
    uint32_t MaxIndice = 0;
    std::vector<int32_t> Bloques;
  };
  std::unordered_map<uint32_t, TLista> Por_;
};

}  // namespace qdos
