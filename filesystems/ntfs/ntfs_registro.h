#pragma once
// MFT records and index blocks as stored: the update sequence array that guards each
// 512-byte stride, the record header and the attributes of a record.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ntfs {

// Attribute types read.
enum : uint32_t {
  kAtInfoEstandar = 0x10,
  kAtListaAtributos = 0x20,
  kAtNombre = 0x30,
  kAtDatos = 0x80,
  kAtRaizIndice = 0x90,
  kAtAsignacionIndice = 0xA0,
  kAtMapaBits = 0xB0,
  kAtFin = 0xFFFFFFFF,
};
// Attribute flags.
enum : uint16_t { kComprimido = 0x0001, kCifrado = 0x4000, kDisperso = 0x8000 };
// Record flags.
enum : uint16_t { kEnUso = 0x01, kDirectorio = 0x02 };

// Checks the update sequence array of a multi-sector block (a record or an index
// block) that begins with Firma, and puts the saved words back at the end of each
// 512-byte stride. False when the signature, the array or a stride's check word is
// wrong (a torn or damaged block); B is then left in an unspecified state.
bool AplicaSecuencia(std::span<uint8_t> B, const char* Firma);

struct TCabeceraRegistro {
  uint16_t Secuencia = 0;  // the sequence number references must carry
  uint16_t Flags = 0;
  uint64_t Base = 0;  // base record of an extension record (48 bits), 0 for a base record
  uint32_t PrimerAtributo = 0;
  uint32_t Usados = 0;  // bytes in use
};
// The header of a record whose update sequence has been applied. Throws ESistema when
// the header's offsets do not fit the record.
TCabeceraRegistro LeeCabecera(std::span<const uint8_t> Registro);

struct TAtributoReg {
  uint32_t Tipo = 0;
  bool NoResidente = false;
  std::u16string Nombre;
  uint16_t Flags = 0;
  uint16_t Id = 0;
  // Resident.
  std::span<const uint8_t> Valor;
  // Non-resident.
  uint64_t VCNInicial = 0;
  uint64_t VCNFinal = 0;
  uint64_t Tamano = 0;        // data size (of the extent at VCN 0)
  uint64_t Inicializado = 0;  // initialised size
  uint8_t UnidadComp = 0;     // log2 of the clusters per compression unit
  std::span<const uint8_t> Runs;
};

// Every attribute of a record up to the end marker, in record order. Throws ESistema
// for an attribute of length 0, one that runs past the bytes in use, or fields that
// point outside the attribute.
std::vector<TAtributoReg> LeeAtributos(std::span<const uint8_t> Registro,
                                       const TCabeceraRegistro& Cab);

// The unnamed attribute or the one named "$I30".
bool SinNombre(const TAtributoReg& A);
bool EsI30(const TAtributoReg& A);

// Low 48 bits of an MFT reference: the record number; high 16: its sequence number.
inline uint64_t NumeroRegistro(uint64_t Ref) { return Ref & 0xFFFFFFFFFFFFull; }
inline uint16_t SecuenciaRef(uint64_t Ref) { return uint16_t(Ref >> 48); }

}  // namespace ntfs
