#pragma once
// The four layers through which every part of the program sees a disk:
//   TImagen  - a flat array of equal sectors in a host file or on a device;
//   TDisco   - a partition scheme on one image, presenting its partitions;
//   TSistema - a file system on one partition, owning a tree of entries;
//   TArchivo - an entry of that tree.
// Every format is a subclass of one of them. Data access runs down the chain: an entry
// asks its file system, which reads partition-relative sectors through its scheme,
// which offsets them and asks the image.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/comprobacion.h"
#include "core/excepciones.h"
#include "core/flujo.h"
#include "core/opciones.h"
#include "core/reserva.h"
#include "core/texto.h"
#include "core/volumen.h"

class TDisco;
class TSistema;
class TArchivo;
class TIm_Virtual;
class TDiario;
struct CSistema;
struct TFormatoNuevo;

class TObjeto {
 public:
  virtual ~TObjeto() = default;
  // Appends this object's property lines (key=value) to S.
  virtual void LeerProps(TLineas& S) = 0;
};

// A file system's private record of one entry (its directory entry, its blocks), handed
// to the entry it creates and owned by it.
class TCallBack {
 public:
  virtual ~TCallBack() = default;
};

// ---------------------------------------------------------------- images

// The shape of an image: its sectors and, where it has one, its cylinder geometry.
struct TGeometria {
  int64_t NSects = 0;
  int32_t NPistas = 0;    // 0 when the image has no geometry
  int32_t NCaras = 0;     // 0 when the image has no geometry
  int32_t NSectores = 0;  // 0 when the image has no geometry
  int32_t LSector = 9;    // log2 of the sector length
};

class TImagen : public TObjeto {
 public:
  // The geometry is the image's own: set by its class's constructor and never changed
  // after. A file system that counts other sectors takes its own view of the bytes
  // (TVolumen::EnSectoresDe), so that no other reader of the image is affected.
  int64_t NSects() const { return Geo_.NSects; }
  int32_t NPistas() const { return Geo_.NPistas; }
  int32_t NCaras() const { return Geo_.NCaras; }
  int32_t NSectores() const { return Geo_.NSectores; }
  int32_t LSector() const { return Geo_.LSector; }
  const TGeometria& Geometria() const { return Geo_; }
  bool RW() const { return RW_; }
  // Writing can be taken away (a write-protected medium), never given back.
  void QuitaEscritura() { RW_ = false; }
  // Names on FAT volumes of this image are Shift-JIS (semi-raw images whose header is
  // 4096 bytes long; the PC-98 scheme marks its own volumes).
  bool NombresShiftJIS() const { return ShiftJIS_; }

  uint32_t LongSector() const { return uint32_t(1) << Geo_.LSector; }
  // Bytes of C sectors; throws when that does not fit a buffer.
  size_t Bytes(int32_t C) const;

  void LeerProps(TLineas& S) override;
  // B holds at least C sectors. The checks every image shares (a request that makes no
  // sense, a write to an image opened read-only) are made here, before the class's own
  // transfer; no front end or layer above can write through a read-only image.
  // An image never grows: a request that reaches past its last sector (Capacidad) is
  // refused with EImagen.
  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B);
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                       TEscritura Modo = TEscritura::Cambia);
  // Sectors N..N+C-1 stop being referenced in this action (a freed cluster): a later
  // Nueva write there still keeps their old bytes.
  void Libera(int64_t N, int64_t C);
  // The rollback journal the writes go through (see core/diario.h); none by default.
  void PonDiario(std::shared_ptr<TDiario> D) { Diario_ = std::move(D); }
  TDiario* Diario() const { return Diario_.get(); }
  // The sectors that can be read and written: NSects, unless the class holds more
  // (a raw file whose cylinder geometry leaves its last partial cylinder uncounted).
  virtual int64_t Capacidad() const { return Geo_.NSects; }
  // True when sectors N to N+C-1 all lie in the image.
  bool Contiene(int64_t N, int64_t C) const {
    const int64_t t = Capacidad();
    return N >= 0 && C >= 0 && N <= t && C <= t - N;
  }
  // For detection: reads the sectors when they all exist; false when they do not or the
  // read fails, so a probe takes a short or damaged image as "not this format".
  bool LeeSiExiste(int64_t N, int32_t C, std::span<uint8_t> B);
  // Hands on to the medium what the class holds back (a virtual floppy's tracks); every
  // writing action ends with it (VuelcaEscrituras), so its writes are there when it ends.
  virtual void Vuelca() {}
  // Waits until every write so far is on the medium itself (host file data synced, a
  // device's cache flushed); a failure raises the write error. Each writing action
  // ends with it once.
  virtual void Sincroniza() {}

 protected:
  // Set by the constructors of the image classes only.
  TGeometria Geo_;
  bool RW_ = false;
  bool ShiftJIS_ = false;

  // The class's own transfer, called with a checked request inside the image.
  virtual void Lee(int64_t N, int32_t C, std::span<uint8_t> B) = 0;
  virtual void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) = 0;
  // The error of a request that reaches sector N of an image of Total sectors (also
  // for a host file shorter than its geometry).
  [[noreturn]] static void FueraDeLaImagen(int64_t N, int64_t Total);

 private:
  void CompruebaPeticion(int64_t N, int32_t C, size_t Tam) const;
  friend class TDiario;  // reads and writes the sectors it saves and puts back
  std::shared_ptr<TDiario> Diario_;
};

// The class-level side of an image class: detection and the virtual constructor.
// Every class descriptor may carry the class's reason for refusing an input (its probe
// with one line of why): a class that has `static std::string Motivo(...)` gets it, and
// its probe is that reason being empty, so the verdict and the reason never part.
inline constexpr const char* kNoReconocido = "not recognised";

struct CIm_Virtual {
  const char* Clase;  // the class's own name, for messages and tests
  bool (*Detecta)(TStream& St);
  std::unique_ptr<TIm_Virtual> (*Create)(std::unique_ptr<TStream> St);
  const std::type_info* Tipo = nullptr;          // the class built, to name an object's class
  std::string (*Motivo)(TStream& St) = nullptr;  // why not; empty when it accepts
};

// An image kept in a host file (or any stream).
class TIm_Virtual : public TImagen {
 public:
  explicit TIm_Virtual(std::unique_ptr<TStream> St);
  TStream& Flujo() { return *Stream; }
  void Sincroniza() override { Stream->Sincroniza(); }

  // The first registered image class whose Detecta accepts St.
  static const CIm_Virtual* Identifica(TStream& St);
  // Opens or creates the host file S and builds an image of class C on it.
  static std::unique_ptr<TIm_Virtual> Create2(const CIm_Virtual& C, const std::string& S);

 protected:
  // Sectors kept straight in the stream from byte Base on: sector N at Base + N sectors.
  // The file holds them all or the request fails; a write never lengthens the file.
  void LeeDelFlujo(uint64_t Base, int64_t N, int32_t C, std::span<uint8_t> B);
  void EscribeEnFlujo(uint64_t Base, int64_t N, int32_t C, std::span<const uint8_t> B);
  // Whole sectors the stream holds from byte Base on.
  int64_t SectoresEnFlujo(uint64_t Base) const;

  std::unique_ptr<TStream> Stream;
};

template <class T>
constexpr CIm_Virtual ClaseImagen(const char* Nombre) {
  CIm_Virtual c{Nombre, &T::Detecta,
                [](std::unique_ptr<TStream> St) -> std::unique_ptr<TIm_Virtual> {
                  return std::make_unique<T>(std::move(St));
                },
                &typeid(T)};
  if constexpr (requires(TStream & St) { T::Motivo(St); }) {
    c.Motivo = &T::Motivo;
    c.Detecta = [](TStream& St) { return T::Motivo(St).empty(); };
  }
  return c;
}

// An image on a device.
class TIm_Hardware : public TImagen {
 public:
  // The device image for a bare device name from the disk chooser.
  static std::unique_ptr<TImagen> Crea(const std::string& S);
  // Device support installs its factories here (hardware/); without them Crea refuses.
  using TFabrica = std::unique_ptr<TImagen> (*)(const std::string& Path);
  static TFabrica FabricaLL;   // names beginning "Fd": the low-level floppy image
  static TFabrica FabricaWin;  // every other name: the block-device image
};

// ---------------------------------------------------------------- schemes

struct CDisco {
  const char* Clase;
  bool (*Detecta)(TImagen& H);
  std::unique_ptr<TDisco> (*Create)(std::unique_ptr<TImagen> H);
  const std::type_info* Tipo = nullptr;
  std::string (*Motivo)(TImagen& H) = nullptr;  // why not; empty when it accepts
};

template <class T>
constexpr CDisco ClaseDisco(const char* Nombre) {
  CDisco c{Nombre, &T::Detecta,
           [](std::unique_ptr<TImagen> H) -> std::unique_ptr<TDisco> {
             return std::make_unique<T>(std::move(H));
           },
           &typeid(T)};
  if constexpr (requires(TImagen & H) { T::Motivo(H); }) {
    c.Motivo = &T::Motivo;
    c.Detecta = [](TImagen& H) { return T::Motivo(H).empty(); };
  }
  return c;
}

class TDisco : public TObjeto {
 public:
  // Declared in this order so that the file systems go before the image they use.
  std::unique_ptr<TImagen> Hard;
  std::vector<std::unique_ptr<TSistema>> Particiones;

  explicit TDisco(std::unique_ptr<TImagen> H);
  ~TDisco() override;

  void LeerProps(TLineas& S) override;

  // The number partition I (in Particiones) goes by: its table's number, or its
  // position from 1 where the table gives none.
  int NumeroDe(size_t I) const;
  // The partition numbered N; null when there is none.
  TSistema* ParticionNumero(int N) const;
  // The numbers there are, for messages ("1, 3, 5").
  std::string Numeros() const;

  // The whole disk as this scheme's partitions are cut from it: the image's bytes, in
  // the image's sectors, as the scheme presents them (the QL scheme undoes exchanged
  // bytes here).
  virtual TVolumen Entero() const { return TVolumen(*Hard); }

  static const CDisco* Identifica(TImagen& H);

 protected:
  // Builds the file system of one partition with the registry's choice (or the given
  // class) and appends it. A file system that fails to open leaves the partition
  // shown as unknown, with the error kept in its properties and the log, so the
  // other partitions stay usable.
  TSistema& AnadeParticion(TVolumen V);
  TSistema& AnadeParticion(const CSistema& C, TVolumen V);
};

// ---------------------------------------------------------------- file systems

// The writing operations a file system may offer (TSistema::Puede).
enum class TOperacion : uint8_t { Insertar, Borrar, Renombrar, CrearDir };
// The operations class T implements itself (it overrides their functions).
template <class T>
constexpr uint8_t OperacionesDe();

struct CSistema {
  const char* Clase;
  bool (*Detecta)(TDisco& Dsk, const TVolumen& V);
  std::unique_ptr<TSistema> (*Create)(TDisco& Dsk, TVolumen V);
  const std::type_info* Tipo = nullptr;
  uint8_t Operaciones = 0xFF;  // the operations the class implements (TSistema::Puede)
  std::string (*Motivo)(TDisco& Dsk, const TVolumen& V) = nullptr;  // why not; empty: yes
  // The blank images the class makes (create), where it makes any.
  const std::vector<TFormatoNuevo>& (*Formatos)() = nullptr;
};

template <class T>
constexpr CSistema ClaseSistema(const char* Nombre) {
  CSistema c{Nombre, &T::Detecta,
             [](TDisco& D, TVolumen V) -> std::unique_ptr<TSistema> {
               auto s = std::make_unique<T>(D, std::move(V));
               s->Operaciones = OperacionesDe<T>();
               return s;
             },
             &typeid(T), OperacionesDe<T>()};
  if constexpr (requires(TDisco & D, const TVolumen& V) { T::Motivo(D, V); }) {
    c.Motivo = &T::Motivo;
    c.Detecta = [](TDisco& D, const TVolumen& V) { return T::Motivo(D, V).empty(); };
  }
  if constexpr (requires { T::Formatos(); }) c.Formatos = &T::Formatos;
  return c;
}

class TSistema : public TObjeto {
 public:
  TSistema(TDisco& Dsk, TVolumen V);
  ~TSistema() override;

  TDisco& Disco;

  TArchivo& Root() { return *Raiz; }
  // The bytes this file system lives in, in its own sectors.
  const TVolumen& Volumen() const { return Vol; }
  // The same bytes as the scheme handed them over, in the scheme's sectors.
  const TVolumen& Particion() const { return Particion_; }
  // The sectors of this file system's partition, in its own sectors.
  int64_t SectoresParticion() const { return Vol.Sectores(); }
  // Writable: the image is and the file system did not take writing away.
  bool RW() const { return Vol.RW(); }

  // Every operation receives the entry concerned; its private data is A.CallBack().
  void LeerProps(TLineas& S) override = 0;
  virtual void LeeArchivo(TStream& St, TArchivo& A, const TOpciones& Op) = 0;
  virtual TArchivo& EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                                   const TOpciones& Op);
  virtual void BorraArchivo(TArchivo& A);
  virtual void MueveArchivo(TArchivo& A, TArchivo& Papi);
  virtual void ActualizaArchivo(TArchivo& A);
  virtual void LeerPropsArchivo(TLineas& S, TArchivo& A) = 0;
  virtual TArchivo& CreaDirectorio(TArchivo& Dir, const std::string& Nom);
  virtual std::string NombreAWin(const TArchivo& A) = 0;
  virtual std::string NombreDeWin(const std::string& Nombre) = 0;
  // The name an entry written into Dir as Nom gets there (QubIDE puts the directory's
  // name in front): what a same-name check before an insertion compares with.
  virtual std::string NombreEnDirectorio(const TArchivo& Dir, const std::string& Nom) {
    (void)Dir;
    return Nom;
  }
  // The target of A where A is a symbolic link, as the medium records it; empty for
  // every other entry.
  virtual std::string Enlace(const TArchivo& A) {
    (void)A;
    return {};
  }
  // Bytes that reading A with Op gives: Long, unless the file system counts a native
  // header in Long that only some reads include.
  virtual int64_t LongContenido(const TArchivo& A, const TOpciones& Op);
  // The volume's size and free space in bytes, where the file system keeps them.
  virtual bool Espacio(uint64_t& Total, uint64_t& Libre);
  // The consistency check (read-only): adds what it finds to H. False when the file
  // system has none.
  virtual bool Comprueba(THallazgos& H);

  // Names as this file system compares them (FAT, HFS and CP/M regardless of case):
  // two names are one when their folds are equal. By default: as they are.
  virtual std::string Pliega(const std::string& Nombre) const { return Nombre; }
  // The child of Dir that Nombre names: its own name first, then its name or its host
  // name (NombreAWin) folded; FAT adds its 8.3 aliases. Null when none.
  virtual TArchivo* BuscaHijo(TArchivo& Dir, const std::string& Nombre);
  // The entry at a '/'-separated path from Desde, child by child through BuscaHijo; a
  // name that holds '/' itself (HFS) is reached too. Null when absent.
  TArchivo* BuscaRuta(TArchivo& Desde, const std::string& Ruta);
  // Whether the file system offers operation Op at all (a read-only volume still
  // refuses it when asked). By default: whether its class implements it.
  virtual bool Puede(TOperacion Op) const { return Operaciones >> int(Op) & 1; }
  // The operations the class implements; set where the registry builds it (every one
  // when built otherwise: its own refusal then says why).
  uint8_t Operaciones = 0xFF;

  static const CSistema* Identifica(TDisco& Dsk, const TVolumen& V);

 protected:
  // Partition-relative sector access, in the volume's sectors.
  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B) { Vol.Lee(N, C, B); }
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                       TEscritura Modo = TEscritura::Cambia) {
    Vol.Escribe(N, C, B, Modo);
  }
  void LiberaSectores(int64_t N, int64_t C) { Vol.Libera(N, C); }
  [[noreturn]] static void NoImplementado();

  // Declared in this order so that the tree goes before the volume.
  TVolumen Vol;
  std::unique_ptr<TArchivo> Raiz;

 private:
  TVolumen Particion_;
};

template <class T>
constexpr uint8_t OperacionesDe() {
  // A function the class does not declare is found in TSistema, with TSistema's type.
  auto bit = [](bool Propia, TOperacion Op) { return uint8_t(Propia ? 1 << int(Op) : 0); };
  return bit(!std::is_same_v<decltype(&T::EscribeArchivo), decltype(&TSistema::EscribeArchivo)>,
             TOperacion::Insertar) |
         bit(!std::is_same_v<decltype(&T::BorraArchivo), decltype(&TSistema::BorraArchivo)>,
             TOperacion::Borrar) |
         bit(!std::is_same_v<decltype(&T::ActualizaArchivo), decltype(&TSistema::ActualizaArchivo)>,
             TOperacion::Renombrar) |
         bit(!std::is_same_v<decltype(&T::CreaDirectorio), decltype(&TSistema::CreaDirectorio)>,
             TOperacion::CrearDir);
}

// ---------------------------------------------------------------- entries

enum TAtributo : uint8_t { atArc = 1, atRO = 2, atOcu = 4, atSys = 8 };
using TAtributos = uint8_t;

enum class TTipoArchivo { Dir, Fichero, Otro };

class TArchivo : public TObjeto {
 public:
  SECTORAMA_EN_RESERVA;                    // a tree holds them by the hundred thousand
  ~TArchivo() override { Hijos.clear(); }  // the subtree goes before the record

  std::string Nombre;
  double Momento = 0;  // days since 1899-12-30, time of day as the fraction; 0: none
  int64_t Long = 0;
  TAtributos Atributos = 0;
  TArchivo* Padre = nullptr;
  std::vector<std::unique_ptr<TArchivo>> Hijos;

  virtual TTipoArchivo Tipo() const = 0;
  bool EsDir() const { return Tipo() == TTipoArchivo::Dir; }
  TSistema& Sistema() const { return *Sistema_; }
  TCallBack* CallBack() const { return CallBack_.get(); }
  // The entry's private data as the file system's own record type.
  template <class CB>
  CB& Datos() const {
    return static_cast<CB&>(*CallBack_);
  }

  // Nodes are made only through these, so a new node is already in its parent's list.
  template <class K>
  static K& Create(TSistema& Sis, TArchivo& Pa, std::unique_ptr<TCallBack> CBack) {
    auto n = std::unique_ptr<K>(new K(Sis, &Pa, std::move(CBack)));
    K& r = *n;
    Pa.Hijos.push_back(std::move(n));
    return r;
  }
  template <class K>
  static std::unique_ptr<K> CreateRaiz(TSistema& Sis, std::unique_ptr<TCallBack> CBack) {
    return std::unique_ptr<K>(new K(Sis, nullptr, std::move(CBack)));
  }

  void Lee(TStream& St, const TOpciones& Op = {}) { Sistema_->LeeArchivo(St, *this, Op); }
  TArchivo& EscribeEn(TStream& St, const std::string& Nom, const TOpciones& Op = {}) {
    return Sistema_->EscribeArchivo(St, *this, Nom, Op);
  }
  TArchivo& CreaDir(const std::string& Nom);
  // Deletes the entry from the medium, then destroys this node and its subtree.
  void Borra();
  void Mueve(TArchivo& Papi);
  void Actualiza() { Sistema_->ActualizaArchivo(*this); }
  std::string NombreWin() const { return Sistema_->NombreAWin(*this); }
  void SetNombreWin(const std::string& V) { Nombre = Sistema_->NombreDeWin(V); }
  void LeerProps(TLineas& S) override;

  // The path of names from the root, '/'-separated (the root itself is "").
  std::string Ruta() const;

 protected:
  TArchivo(TSistema& Sis, TArchivo* Pa, std::unique_ptr<TCallBack> CBack)
      : Padre(Pa), Sistema_(&Sis), CallBack_(std::move(CBack)) {}

 private:
  TSistema* Sistema_;
  std::unique_ptr<TCallBack> CallBack_;
};

#define SECTORAMA_TIPO_ARCHIVO(Clase, Valor)                           \
  class Clase final : public TArchivo {                                \
   public:                                                             \
    TTipoArchivo Tipo() const override { return TTipoArchivo::Valor; } \
                                                                       \
   private:                                                            \
    friend class TArchivo;                                             \
    using TArchivo::TArchivo;                                          \
  };
SECTORAMA_TIPO_ARCHIVO(TAr_Dir, Dir)
SECTORAMA_TIPO_ARCHIVO(TAr_Fichero, Fichero)
SECTORAMA_TIPO_ARCHIVO(TAr_Otro, Otro)
#undef SECTORAMA_TIPO_ARCHIVO

// Where start-up notices and the errors of partitions that failed to open are told.
// The GUI points it at its log pane; the default drops them.
void Registra(const std::string& Linea);
using TRegistroLog = void (*)(const std::string&);
void PonRegistro(TRegistroLog F);
