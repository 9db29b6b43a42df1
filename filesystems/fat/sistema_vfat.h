#pragma once
// FAT12, FAT16 and FAT32 volumes with long names: the whole tree is read when the file
// system is created; files are inserted, deleted, moved and renamed in place.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/modelo.h"
#include "filesystems/fat/fat_arranque.h"
#include "filesystems/fat/fat_nombres.h"
#include "filesystems/fat/fat_tabla.h"

class TSis_VFAT : public TSistema {
 public:
  using TFat = fat::TFat;
  using TLClusters = fat::TLClusters;
  using TN10 = fat::TN10;

  // The record of every entry but the FAT12/16 root, which has none.
  class TCallBack : public ::TCallBack {
   public:
    TCallBack(uint32_t C, int64_t L) : Largo(L), Cluster(C) {}
    TN10 Corto{};                 // the short name as stored
    TArchivo* Archivo = nullptr;  // the entry itself
    TArchivo* Dir = nullptr;      // the directory holding it
    TCallBack* DirC = nullptr;    // that directory's record; none for the FAT12/16 root
    int64_t Largo;                // byte length of a file, -1 for a directory
    uint32_t Cluster;             // first cluster, 0 for an empty file
    int32_t EntraI = 0;           // first slot (the first long-name slot)
    int32_t EntraF = 0;           // last slot (the short entry)
  };

  TSis_VFAT(TDisco& Dsk, std::unique_ptr<::TCallBack> CBack);
  ~TSis_VFAT() override;
  static bool Detecta(TDisco& Dsk, const ::TCallBack* CBack);
  static const CSistema Clase;

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  TArchivo& EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                           const TOpciones& Op) override;
  void BorraArchivo(TArchivo& A) override;
  void MueveArchivo(TArchivo& A, TArchivo& Papi) override;
  void ActualizaArchivo(TArchivo& A) override;
  void LeerPropsArchivo(TLineas&, TArchivo&) override {}
  std::string NombreAWin(const TArchivo& A) override { return A.Nombre; }
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }

  bool Espacio(uint64_t& Total, uint64_t& Libre) override;
  const fat::TGeometria& Geometria() const { return G_; }
  TFat Tipo() const { return G_.Tipo; }
  bool Japones() const { return Japones_; }

 private:
  struct TDirCache;

  // Content access in runs of contiguous clusters.
  void LeeClusters(const TLClusters& L, size_t Desde, size_t N, uint8_t* B);
  void EscribeClusters(const TLClusters& L, size_t Desde, size_t N, const uint8_t* B);
  // A directory's whole content (the fixed root region, or its chain up to the largest
  // directory FAT allows); Cadena receives the chain.
  std::vector<uint8_t> LeeDirectorio(const TCallBack* C, TLClusters* Cadena);
  // Turns the content of Dir into child nodes.
  void LeeDir(TArchivo& Dir, const std::vector<uint8_t>& Contenido);
  void LeeArbol();

  // Writing (vfat_escritura.cpp).
  TDirCache& Cache(TArchivo& Dir);
  void OlvidaCaches(TArchivo& A);
  void EscribeDir(TDirCache& D);
  void VuelcaFAT();
  void Libera(uint32_t Cluster);
  // Space for K more slots at the end of D: how many clusters it has to grow by;
  // throws when it cannot grow. Nothing changes.
  uint32_t Crecimiento(TDirCache& D, size_t K, size_t Liberados);
  void Crece(TArchivo& Dir, TDirCache& D, const TLClusters& Nuevos);
  void Compacta(TArchivo& Dir, TDirCache& D);
  // The slots of an entry named Nom in D, the short entry last, from the short entry
  // template Corto32 (its name is replaced).
  std::vector<std::array<uint8_t, 32>> Ranuras(TDirCache& D, const std::string& Nom,
                                               const uint8_t* Corto32);
  void Anade(TArchivo& Dir, TDirCache& D, TArchivo& A,
             const std::vector<std::array<uint8_t, 32>>& R);
  void Quita(TArchivo& Dir, TDirCache& D, TArchivo& A);
  void CuentaNombres(TDirCache& D, const std::string& Nombre, const TN10& Corto, int Delta);
  std::string NombreEnRanuras(TDirCache& D, const TCallBack& C);
  void PonPunto2(TArchivo& A, uint32_t ClusterPadre);
  // Throws when writing would reach past the end of the medium: the FAT copies or the
  // fixed root lie beyond it, or directory D has clusters there.
  void CompruebaMedio(const TDirCache* D = nullptr) const;

  fat::TGeometria G_;
  std::unique_ptr<fat::TTablaFAT> Fat_;
  bool Japones_ = false;
  std::vector<bool> Visto_;  // clusters already read as directory content (opening)
  std::unordered_map<const TArchivo*, std::unique_ptr<TDirCache>> Caches_;
  bool CabeEnMedio_ = true;              // the FAT copies and the fixed root are on the medium
  uint32_t UltimoEnMedio_ = UINT32_MAX;  // the last cluster that lies on the medium
  int64_t FSInfo_ = -1;  // FSInfo sector to keep up to date, -1 when absent or unchecked
  bool FSInfoVisto_ = false;
};
