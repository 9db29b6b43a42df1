#pragma once
// NTFS volumes, read-only: the tree from the MFT and the $I30 directory indexes, built
// whole when the file system is created; files give their unnamed data stream (sparse
// and compressed ones included).
#include <array>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/modelo.h"
#include "filesystems/ntfs/ntfs_arranque.h"
#include "filesystems/ntfs/ntfs_ficha.h"
#include "filesystems/ntfs/ntfs_indice.h"

class TSis_NTFS : public TSistema {
 public:
  class TCallBack : public ::TCallBack {
   public:
    explicit TCallBack(int64_t N) : NMFT(N) {}
    int64_t NMFT;  // the entry's MFT record
    TArchivo* Archi = nullptr;
  };

  TSis_NTFS(TDisco& Dsk, TVolumen V);
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  void LeerPropsArchivo(TLineas&, TArchivo&) override {}
  std::string NombreAWin(const TArchivo& A) override { return A.Nombre; }
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }

  const ntfs::TGeometria& Geometria() const { return G_; }
  // 1601-01-01 00:00 UTC as a local date-time value of the model (host bias applied).
  double CteFecha() const { return CteFecha_; }
  uint64_t NumRegistros() const { return NRegistros_; }

 private:
  // The record of one file with everything its attribute list adds (ntfs_ficha.cpp).
  // Throws ESistema for a damaged record; a record that is not in use gives EnUso false.
  ntfs::TFicha Ficha(uint64_t N);
  void Procesa(ntfs::TFicha& F, const ntfs::TAtributoReg& A);
  void LeeLista(ntfs::TFicha& F, uint64_t N, const ntfs::TAtributoReg& Lista);
  // Record N after its update sequence has been applied; false when it is not a record.
  bool Registro(uint64_t N, std::vector<uint8_t>& B);

  // Content (ntfs_datos.cpp). Off and B.size() are multiples of 512.
  void LeeBytes(const ntfs::TFlujo& F, uint64_t Off, std::span<uint8_t> B);
  // The whole content of a small stream (attribute list, index bitmap), at most Max bytes.
  std::vector<uint8_t> Contenido(const ntfs::TFlujo& F, uint64_t Max);
  void Vuelca(const ntfs::TFlujo& F, TStream& St);
  void VuelcaComprimido(const ntfs::TFlujo& F, TStream& St);

  // Bytes of N clusters, UINT64_MAX when that does not fit.
  uint64_t BytesDe(uint64_t N) const {
    return N > (UINT64_MAX >> G_.BitClu) ? UINT64_MAX : N << G_.BitClu;
  }

  // The MFT's own runs from the copy of record 0 at Cluster (sistema_ntfs.cpp).
  void LeeMFT(uint64_t Cluster, bool Completa);
  // The tree (sistema_ntfs.cpp).
  void LeeArbol();
  void LeeIndice(const ntfs::TFicha& F, uint64_t N, std::vector<ntfs::TEntradaIndice>& R);
  void Aplica(TArchivo& A, const ntfs::TFicha& F);

  ntfs::TGeometria G_;
  double CteFecha_ = 0;
  ntfs::TFlujo Mft_;  // the MFT's own unnamed data (record 0)
  uint64_t NRegistros_ = 0;
  // A few runs of consecutive records, read together: building a tree reads the
  // records of one directory's files, which mostly lie close together.
  struct TTrozoMFT {
    uint64_t Trozo = UINT64_MAX;
    std::vector<uint8_t> Datos;
  };
  std::array<TTrozoMFT, 16> Cache_;
  std::unordered_set<uint64_t> Expandido_;      // directories whose index has been read (opening)
  uint64_t IndiceQueda_ = 0;                    // bytes of index blocks the opening may still walk
  std::unordered_set<uint64_t> BloquesLeidos_;  // volume bytes where the blocks read start
};
