#pragma once
// FAT12, FAT16 and FAT32 volumes with long names: the whole tree is read when the file
// system is created; files are inserted, deleted, moved and renamed in place.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/modelo.h"
#include "core/reserva.h"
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
    SECTORAMA_EN_RESERVA;
    TCallBack(uint32_t C, int64_t L) : Largo(L), Cluster(C) {}
    // In this order, the short name last, so that a record takes 40 bytes: a volume
    // holds one per entry. The entry's directory is its node's Padre.
    int64_t Largo;       // byte length of a file, -1 for a directory
    uint32_t Cluster;    // first cluster, 0 for an empty file
    int32_t EntraI = 0;  // first slot (the first long-name slot)
    int32_t EntraF = 0;  // last slot (the short entry)
    TN10 Corto{};        // the short name as stored
  };

  TSis_VFAT(TDisco& Dsk, TVolumen V);
  ~TSis_VFAT() override;
  // Why this is not one; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The blank images this file system makes (create).
  static const std::vector<TFormatoNuevo>& Formatos();

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  TArchivo& EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                           const TOpciones& Op) override;
  void BorraArchivo(TArchivo& A) override;
  void MueveArchivo(TArchivo& A, TArchivo& Papi) override;
  void ActualizaArchivo(TArchivo& A) override;
  TArchivo& CreaDirectorio(TArchivo& Dir, const std::string& Nom) override;
  void LeerPropsArchivo(TLineas&, TArchivo&) override {}
  std::string NombreAWin(const TArchivo& A) override { return A.Nombre; }
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }

  bool Espacio(uint64_t& Total, uint64_t& Libre) override;
  bool Comprueba(THallazgos& H) override;
  // Path lookup as FAT readers do it: without regard to case, and a short 8.3 alias
  // (AVERYL~1.TXT) names its entry as well as the long name does. Ruta is
  // '/'-separated from Desde (empty parts are skipped); null when nothing matches.
  // Regardless of case, and by the 8.3 alias too.
  std::string Pliega(const std::string& Nombre) const override { return cod::Pliega(Nombre); }
  TArchivo* BuscaHijo(TArchivo& Dir, const std::string& Nombre) override;

  // The volume label (the root's label entry, else the boot sector's; empty when none)
  // and the serial number of the boot sector (false when it has none).
  const std::string& Etiqueta() const { return Etiqueta_; }
  bool Serie(uint32_t& N) const {
    N = Serie_;
    return HaySerie_;
  }

  const fat::TGeometria& Geometria() const { return G_; }
  TFat Tipo() const { return G_.Tipo; }
  bool Japones() const { return Japones_; }

 private:
  struct TDirCache;
  class TDeshacer;

  // Content access in runs of contiguous clusters.
  void LeeClusters(const TLClusters& L, size_t Desde, size_t N, uint8_t* B);
  // Modo Nueva for clusters that were free (see TEscritura).
  void EscribeClusters(const TLClusters& L, size_t Desde, size_t N, const uint8_t* B,
                       TEscritura Modo = TEscritura::Cambia);
  // A directory's whole content (the fixed root region, or its whole chain up to the
  // end of the medium); Cadena receives the chain.
  std::vector<uint8_t> LeeDirectorio(const TCallBack* C, TLClusters* Cadena);
  // Turns the content of Dir into child nodes; returns the slots in use (up to the end
  // marker).
  size_t LeeDir(TArchivo& Dir, const std::vector<uint8_t>& Contenido);
  void LeeArbol();

  // Writing (vfat_escritura.cpp).
  TDirCache& Cache(TArchivo& Dir);
  TDirCache& DirParaNueva(TArchivo& Dir, const std::string& Nom);
  void OlvidaCaches(TArchivo& A);
  // The slots of D that changed go out, in runs of contiguous sectors from the first
  // to the last; Baja (a deletion) from the last to the first, so that a short entry
  // goes before its long-name slots and a crash leaves them orphaned, not half a name.
  void EscribeDir(TDirCache& D, bool Baja = false);
  // The sector of the medium that holds sector S of D's content.
  int64_t SectorDeDir(const TDirCache& D, uint64_t S) const;
  // Whether slots [A, B) of D lie in one run of sectors (EscribeDir's one write).
  bool UnaEscritura(const TDirCache& D, size_t A, size_t B) const;
  void VuelcaFAT();
  void Libera(uint32_t Cluster);
  // Where K new slots go in D: the first run of K free slots (deleted ones, or past the
  // end); Clusters receives how many clusters D must grow by. Throws when D cannot
  // hold them. Nothing changes but the search hint.
  size_t Lugar(TDirCache& D, size_t K, uint32_t& Clusters);
  void Crece(TDirCache& D, const TLClusters& Nuevos);
  // Before K slots go at S, beyond the end: a slot past them that is not an end marker
  // (old bytes past the end) gets one, written on its own first.
  void MarcaFin(TDirCache& D, size_t S, size_t K);
  // The slots of an entry named Nom in D, the short entry last, from the short entry
  // template Corto32 (its name is replaced).
  std::vector<std::array<uint8_t, 32>> Ranuras(TDirCache& D, const std::string& Nom,
                                               const uint8_t* Corto32);
  // Where the entry of C, renamed to Nom, goes in place (keeping its short entry's
  // place, or its first slot's) so that one write turns the old slots into the new
  // ones R; S is SIZE_MAX when no such place is free. Nothing changes.
  void EnSitio(TDirCache& D, const TCallBack& C, const std::string& Nom, const uint8_t* Corto32,
               std::vector<std::array<uint8_t, 32>>& R, size_t& S);
  // The slots of R go at S (in memory); Inscribe then points A at them and counts its
  // names, once they are on the medium.
  void Pon(TDirCache& D, size_t S, const std::vector<std::array<uint8_t, 32>>& R);
  void Inscribe(TDirCache& D, TArchivo& A, size_t S, size_t K);
  // The entry's slots marked deleted (in memory); Desinscribe forgets its names.
  void Quita(TDirCache& D, const TCallBack& C);
  void Desinscribe(TDirCache& D, TArchivo& A, const std::string& Nombre);
  void CuentaNombres(TDirCache& D, const std::string& Nombre, const TN10& Corto, int Delta);
  std::string NombreEnRanuras(TDirCache& D, const TCallBack& C);
  // The ".." entry of directory content D names ClusterPadre (written out).
  void PonPunto2(TDirCache& D, uint32_t ClusterPadre);
  // The last steps of a new entry's writes, after its data and chain: the directory
  // grows by ParaDir, the FAT goes out, then the slots R at S; U is confirmed.
  void EscribeEntrada(TDeshacer& U, TDirCache& D, size_t S,
                      const std::vector<std::array<uint8_t, 32>>& R, const TLClusters& ParaDir);
  // The node of a new entry of kind K whose slots are on the medium.
  template <class K>
  TArchivo& Nodo(TArchivo& Dir, TDirCache& D, uint32_t Cluster, int64_t Largo,
                 const std::string& Nom, size_t S, size_t N);
  // Damage a write could spread (shared clusters, a loop, FAT copies that differ)
  // makes the volume read-only, with a warning (vfat_comprueba.cpp).
  void CompruebaAlAbrir();
  // Throws when the volume was opened read-only.
  void CompruebaEscritura() const;
  // Throws when writing would reach past the end of the medium: the FAT copies or the
  // fixed root lie beyond it, or directory D has clusters there.
  void CompruebaMedio(const TDirCache* D = nullptr) const;
  // Sectors of the medium from the volume's first sector on.
  int64_t SectoresEnMedio() const;

  fat::TGeometria G_;
  std::unique_ptr<fat::TTablaFAT> Fat_;
  bool Japones_ = false;
  std::vector<bool> Visto_;  // clusters already read as directory content (opening)
  std::unordered_map<const TArchivo*, std::unique_ptr<TDirCache>> Caches_;
  bool CabeEnMedio_ = true;              // the FAT copies and the fixed root are on the medium
  uint32_t UltimoEnMedio_ = UINT32_MAX;  // the last cluster that lies on the medium
  int64_t FSInfo_ = -1;  // FSInfo sector to keep up to date, -1 when absent or unchecked
  bool FSInfoVisto_ = false;
  std::vector<uint8_t> FSInfoB_;  // the FSInfo sector as last written
  std::string Etiqueta_;
  uint32_t Serie_ = 0;
  bool HaySerie_ = false;
  std::string SoloLectura_;  // why the volume takes no writes; empty when it does
};
