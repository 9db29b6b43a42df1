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

#include "core/excepciones.h"
#include "core/flujo.h"
#include "core/opciones.h"
#include "core/reserva.h"
#include "core/texto.h"

class TDisco;
class TSistema;
class TArchivo;
class TIm_Virtual;
struct CSistema;

class TObjeto {
 public:
  virtual ~TObjeto() = default;
  // Appends this object's property lines (key=value) to S.
  virtual void LeerProps(TLineas& S) = 0;
};

// Private data an owner hands to what it creates: a scheme's partition record for a
// file system, a file system's per-entry record for an entry. Owned by the receiver.
class TCallBack {
 public:
  virtual ~TCallBack() = default;
};

// The partition record of the schemes: the partition's first sector and its length, in
// the image's sectors.
class TCBParticion : public TCallBack {
 public:
  static constexpr int64_t kHastaElFinal = -1;  // no length known: up to the image's end
  explicit TCBParticion(int64_t L, int64_t N = kHastaElFinal) : LBA0(L), NSects(N) {}
  int64_t LBA0;
  int64_t NSects;
  // The scheme's type of the partition where it has one ("0x0C" in an MBR, the type
  // GUID in a GPT); empty otherwise.
  std::string Tipo;
  // The same bytes counted in sectors of 2^A bytes instead of 2^De (a file system whose
  // sectors are not the image's); a partial sector at either end is left out.
  void Reescala(int32_t De, int32_t A);
};

// ---------------------------------------------------------------- images

class TImagen : public TObjeto {
 public:
  int64_t NSects = 0;
  int32_t NPistas = 0;
  int32_t NCaras = 0;
  int32_t NSectores = 0;
  int32_t LSector = 9;
  bool RW = false;
  // Names on FAT volumes of this image are Shift-JIS (set by the PC-98 scheme on its
  // image and by semi-raw images whose header is 4096 bytes long).
  bool NombresShiftJIS = false;

  uint32_t LongSector() const { return uint32_t(1) << LSector; }
  // Bytes of C sectors; throws when that does not fit a buffer.
  size_t Bytes(int32_t C) const;

  void LeerProps(TLineas& S) override;
  // B holds at least C sectors. The checks every image shares (a request that makes no
  // sense, a write to an image opened read-only) are made here, before the class's own
  // transfer; no front end or layer above can write through a read-only image.
  // An image never grows: a request that reaches past its last sector (Capacidad) is
  // refused with EImagen.
  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B);
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B);
  // The sectors that can be read and written: NSects, unless the class holds more
  // (a raw file whose cylinder geometry leaves its last partial cylinder uncounted).
  virtual int64_t Capacidad() const { return NSects; }
  // True when sectors N to N+C-1 all lie in the image.
  bool Contiene(int64_t N, int64_t C) const {
    const int64_t t = Capacidad();
    return N >= 0 && C >= 0 && N <= t && C <= t - N;
  }
  // For detection: reads the sectors when they all exist; false when they do not or the
  // read fails, so a probe takes a short or damaged image as "not this format".
  bool LeeSiExiste(int64_t N, int32_t C, std::span<uint8_t> B);
  // Waits until every write so far is on the medium itself (host file data synced, a
  // device's cache flushed); a failure raises the write error. Each writing action
  // ends with it once.
  virtual void Sincroniza() {}

 protected:
  // The class's own transfer, called with a checked request inside the image.
  virtual void Lee(int64_t N, int32_t C, std::span<uint8_t> B) = 0;
  virtual void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) = 0;
  // The error of a request that reaches sector N of an image of Total sectors (also
  // for a host file shorter than its geometry).
  [[noreturn]] static void FueraDeLaImagen(int64_t N, int64_t Total);

 private:
  void CompruebaPeticion(int64_t N, int32_t C, size_t Tam) const;
};

// The class-level side of an image class: detection and the virtual constructor.
struct CIm_Virtual {
  const char* Clase;  // the class's own name, for messages and tests
  bool (*Detecta)(TStream& St);
  std::unique_ptr<TIm_Virtual> (*Create)(std::unique_ptr<TStream> St);
  const std::type_info* Tipo = nullptr;  // the class built, to name an object's class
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
  return {Nombre, &T::Detecta,
          [](std::unique_ptr<TStream> St) -> std::unique_ptr<TIm_Virtual> {
            return std::make_unique<T>(std::move(St));
          },
          &typeid(T)};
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
};

template <class T>
constexpr CDisco ClaseDisco(const char* Nombre) {
  return {Nombre, &T::Detecta,
          [](std::unique_ptr<TImagen> H) -> std::unique_ptr<TDisco> {
            return std::make_unique<T>(std::move(H));
          },
          &typeid(T)};
}

class TDisco : public TObjeto {
 public:
  // Declared in this order so that the file systems go before the image they use.
  std::unique_ptr<TImagen> Hard;
  std::vector<std::unique_ptr<TSistema>> Particiones;

  explicit TDisco(std::unique_ptr<TImagen> H);
  ~TDisco() override;

  void LeerProps(TLineas& S) override;
  virtual void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const TCallBack* CBack) = 0;
  virtual void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                               const TCallBack* CBack) = 0;

  // The sectors of the partition whose record is CBack (none: the whole image).
  virtual int64_t SectoresDe(const TCallBack* CBack) const;

  static const CDisco* Identifica(TImagen& H);

 protected:
  // Builds the file system of one partition with the registry's choice (or the given
  // class) and appends it. A file system that fails to open leaves the partition
  // shown as unknown, with the error kept in its properties and the log, so the
  // other partitions stay usable.
  TSistema& AnadeParticion(std::unique_ptr<TCallBack> CBack);
  TSistema& AnadeParticion(const CSistema& C, std::unique_ptr<TCallBack> CBack);
};

// ---------------------------------------------------------------- file systems

// The writing operations a file system may offer (TSistema::Puede).
enum class TOperacion : uint8_t { Insertar, Borrar, Renombrar, CrearDir };
// The operations class T implements itself (it overrides their functions).
template <class T>
constexpr uint8_t OperacionesDe();

struct CSistema {
  const char* Clase;
  bool (*Detecta)(TDisco& Dsk, const TCallBack* CBack);
  std::unique_ptr<TSistema> (*Create)(TDisco& Dsk, std::unique_ptr<TCallBack> CBack);
  const std::type_info* Tipo = nullptr;
  uint8_t Operaciones = 0xFF;  // the operations the class implements (TSistema::Puede)
};

template <class T>
constexpr CSistema ClaseSistema(const char* Nombre) {
  return {Nombre, &T::Detecta,
          [](TDisco& D, std::unique_ptr<TCallBack> CB) -> std::unique_ptr<TSistema> {
            auto s = std::make_unique<T>(D, std::move(CB));
            s->Operaciones = OperacionesDe<T>();
            return s;
          },
          &typeid(T), OperacionesDe<T>()};
}

class TSistema : public TObjeto {
 public:
  TSistema(TDisco& Dsk, std::unique_ptr<TCallBack> CBack);
  ~TSistema() override;

  TDisco& Disco;

  TArchivo& Root() { return *Raiz; }
  const TCallBack* Particion() const { return CallBack.get(); }
  // The sectors of this file system's partition, in the image's current sectors.
  int64_t SectoresParticion() const { return Disco.SectoresDe(CallBack.get()); }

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
  // Bytes that reading A with Op gives: Long, unless the file system counts a native
  // header in Long that only some reads include.
  virtual int64_t LongContenido(const TArchivo& A, const TOpciones& Op);
  // The volume's size and free space in bytes, where the file system keeps them.
  virtual bool Espacio(uint64_t& Total, uint64_t& Libre);
  // Whether the file system offers operation Op at all (a read-only volume still
  // refuses it when asked). By default: whether its class implements it.
  virtual bool Puede(TOperacion Op) const { return Operaciones >> int(Op) & 1; }
  // The operations the class implements; set where the registry builds it (every one
  // when built otherwise: its own refusal then says why).
  uint8_t Operaciones = 0xFF;

  static const CSistema* Identifica(TDisco& Dsk, const TCallBack* CBack);

 protected:
  // Partition-relative sector access through the scheme.
  void LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B) {
    Disco.LeeSectores(N, C, B, CallBack.get());
  }
  void EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B) {
    Disco.EscribeSectores(N, C, B, CallBack.get());
  }
  [[noreturn]] static void NoImplementado();

  // Declared in this order so that the tree goes before the partition record.
  std::unique_ptr<TCallBack> CallBack;
  std::unique_ptr<TArchivo> Raiz;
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
