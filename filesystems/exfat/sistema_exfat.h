#pragma once
// exFAT volumes: the tree is read whole when the file system is created, from the
// entry sets of each directory; files are inserted (contiguous where the bitmap has
// room), deleted, renamed and moved in place, and directories made.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/modelo.h"
#include "core/reserva.h"
#include "filesystems/exfat/exfat_arranque.h"
#include "filesystems/exfat/exfat_entradas.h"
#include "filesystems/exfat/exfat_mayusculas.h"
#include "filesystems/exfat/exfat_tabla.h"

class TSis_ExFAT : public TSistema {
 public:
  // The record of every entry but the root, which has none: where its set lies in its
  // directory (its node's Padre) and what it holds.
  class TCallBack : public ::TCallBack {
   public:
    SECTORAMA_EN_RESERVA;
    uint64_t Largo = 0;    // DataLength (a directory's too)
    uint64_t Validos = 0;  // ValidDataLength: bytes past it read as zeros
    uint32_t Cluster = 0;  // first cluster, 0 when nothing is allocated
    bool Contiguo = false;
    int32_t Entrada = -1;  // the file entry's place in its directory
    uint8_t Cuantas = 0;   // entries of the set
  };
  // A run of consecutive clusters.
  struct TTramo {
    uint32_t Primero, N;
  };
  using TTramos = std::vector<TTramo>;

  TSis_ExFAT(TDisco& Dsk, TVolumen V);
  ~TSis_ExFAT() override;
  // Why this is not an exFAT volume; empty when it is. The probe is that answer.
  static std::string Motivo(TDisco& Dsk, const TVolumen& V);
  static bool Detecta(TDisco& Dsk, const TVolumen& V) { return Motivo(Dsk, V).empty(); }
  static const CSistema Clase;
  // The class for a partition of type 0x07, which NTFS and exFAT share: this one when
  // its boot sector says exFAT, NTFS otherwise.
  static const CSistema& ClaseTipo07(TDisco& Dsk, const TVolumen& V);

  void LeerProps(TLineas& S) override;
  void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) override;
  TArchivo& EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                           const TOpciones& Op) override;
  void BorraArchivo(TArchivo& A) override;
  void MueveArchivo(TArchivo& A, TArchivo& Papi) override;
  void ActualizaArchivo(TArchivo& A) override;
  TArchivo& CreaDirectorio(TArchivo& Dir, const std::string& Nom) override;
  void LeerPropsArchivo(TLineas& S, TArchivo& A) override;
  std::string NombreAWin(const TArchivo& A) override;
  std::string NombreDeWin(const std::string& Nombre) override { return Nombre; }
  bool Espacio(uint64_t& Total, uint64_t& Libre) override;

  // Lookup without regard to case, as the volume's up-case table folds names.
  TArchivo* BuscaHijo(TArchivo& Dir, const std::string& Nombre) override;
  std::string Pliega(const std::string& Nombre) const override;
  // A name as the volume compares it (UTF-8 in, its up-cased UTF-16 out).
  std::u16string Pliega16(const std::string& Nombre) const;

  const exf::TGeometria& Geometria() const { return G_; }
  const std::string& Etiqueta() const { return Etiqueta_; }
  const std::string& Guid() const { return Guid_; }
  const std::string& SoloLectura() const { return SoloLectura_; }

 private:
  struct TDirCache;
  class TDeshacer;

  // Reading (sistema_exfat.cpp, exfat_arbol.cpp).
  void LeeRegion();
  // The runs of the first Clusters clusters of an allocation; throws when the volume
  // does not hold them all.
  TTramos Tramos(uint32_t Cluster, bool Contiguo, uint64_t Clusters);
  void LeeTramos(const TTramos& T, std::vector<uint8_t>& B);
  static TTramos Agrupa(const exf::TLClusters& L);
  // The root's chain, up to the end marker (or a loop, or the largest directory).
  TTramos TramosRaiz();
  std::vector<uint8_t> Contenido(const TArchivo& Dir, TTramos* T = nullptr);
  void LeeRaizEspecial(const std::vector<uint8_t>& D);
  void LeeArbol();
  void LeeDir(TArchivo& Dir, const std::vector<uint8_t>& D);
  void PonDatos(TArchivo& A, const exf::TConjunto& C);
  void CompruebaAlAbrir();
  void SoloLecturaPor(const std::string& Motivo);

  // Writing (exfat_escritura.cpp, exfat_cambios.cpp).
  TDirCache& Cache(TArchivo& Dir);
  void Olvida(TArchivo& A);
  void CompruebaEscritura() const;
  std::u16string NombreNuevo(const std::string& Nom) const;
  TDirCache& DirParaNueva(TArchivo& Dir, const std::u16string& Nom);
  // Where K entries go in D: the first run of K unused ones (the directory grows by
  // the clusters it needs, at its end: in memory and on the medium, but only its
  // parent's set is rewritten, so a crash after loses the grown clusters only).
  size_t Lugar(TDeshacer& U, TDirCache& D, size_t K);
  // N clusters for a new allocation: contiguous when the bitmap has such a run, else
  // the first free ones (Contiguo says which); marked used, the chain in the FAT.
  exf::TLClusters Reserva(uint32_t N, bool& Contiguo);
  void Libera(uint32_t Cluster, bool Contiguo, uint64_t Largo);
  void EscribeClusters(const exf::TLClusters& L, size_t Desde, size_t N, const uint8_t* B);
  // Grows D by G clusters (zeroed) at its end: the root through its chain, another
  // directory in place when the clusters after it are free, else copied whole to a
  // contiguous run that its parent's set then names (one write switches over; the old
  // clusters are freed after). Chained growth of a subdirectory, whose chain and size
  // cannot change in one write, is the last resort.
  void Crece(TDeshacer& U, TDirCache& D, uint32_t G);
  bool Traslada(TDeshacer& U, TDirCache& D, uint32_t G);
  void VuelcaTablas();
  // The set's entries go to D at S (in memory and out, the file entry's sector last).
  void PonConjunto(TDirCache& D, size_t S, const std::vector<uint8_t>& E);
  void QuitaConjunto(TDirCache& D, size_t S, size_t N);
  // Entries [Ini, Fin) of D out to the medium: in runs of sectors, the run that holds
  // Ini last when PrimeroAlFinal (a new set appears whole), first otherwise.
  void EscribeEntradas(TDirCache& D, size_t Ini, size_t Fin, bool PrimeroAlFinal = true);
  // Whether entries [Ini, Fin) of D lie in one run of sectors (one write).
  bool UnaEscritura(const TDirCache& D, size_t Ini, size_t Fin) const;
  // The set of entry A as it is in its directory now.
  exf::TConjunto ConjuntoDe(TArchivo& A);
  // The directory D describes was rewritten at its parent after it grew.
  void ActualizaPadre(TDeshacer& U, TDirCache& D);
  template <class K>
  TArchivo& Nodo(TArchivo& Dir, const exf::TConjunto& C, size_t S, const std::string& Nom);

  exf::TGeometria G_;
  std::unique_ptr<exf::TFatExFAT> Fat_;
  std::unique_ptr<exf::TMapaBits> Mapa_;
  TTramos MapaTramos_;   // where the bitmap lies
  TTramos MayusTramos_;  // and the up-case table
  exf::TMayusculas Mayus_;
  std::string Etiqueta_, Guid_;
  int DanadosEnArbol_ = 0;
  std::vector<bool> Visto_;  // directory clusters already read (opening)
  std::unordered_map<const TArchivo*, std::unique_ptr<TDirCache>> Caches_;
  std::string SoloLectura_;
};
