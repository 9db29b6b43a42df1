// One file's record gathered with its extension records.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/codigos.h"
#include "core/lector.h"
#include "filesystems/ntfs/sistema_ntfs.h"

using namespace ntfs;

namespace {
constexpr uint64_t kMaxLista = 1 << 20;     // an attribute list is at most 256 KiB on any volume
constexpr uint32_t kBytesPorTrozo = 65536;  // records read together
}  // namespace

// Pieces may arrive in any order and from several records. Resident content is complete at once,
// while non-resident extents wait in Extensiones until Cierra joins them.
void TFlujo::Anade(const TAtributoReg& A, uint64_t Clusters) {
  if (!A.NoResidente) {
    if (Presente) return;  // a second copy is not a valid record: the first one counts
    Presente = Residente = true;
    Valor.assign(A.Valor.begin(), A.Valor.end());
    Tamano = Inicializado = Valor.size();
    Flags = A.Flags;
    return;
  }
  if (Presente && Residente) return;
  Presente = true;
  // Each extent is decoded by itself because its cluster offsets start again from 0.
  Extensiones.push_back(LeeRuns(A.Runs, A.VCNInicial, Clusters));
  // The sizes are kept in the first extent only.
  if (A.VCNInicial == 0) {
    Tamano = A.Tamano;
    // Keeps Inicializado <= Tamano even when the stored values disagree.
    Inicializado = std::min(A.Inicializado, A.Tamano);
    Flags = A.Flags;
    UnidadComp = A.UnidadComp;
  }
}

// Until this runs, a non-resident stream has no Runs and would read as zeros. A second call does
// nothing, as Extensiones is empty by then.
void TFlujo::Cierra() {
  if (Residente || Extensiones.empty()) return;
  Runs = UneExtensiones(std::move(Extensiones));
  Extensiones = {};
}

// Gives false for a record never written and throws for a damaged one, so callers can tell an
// empty slot from a broken one.
bool TSis_NTFS::Registro(uint64_t N, std::vector<uint8_t>& B) {
  if (N >= NRegistros_) throw ESistema(Formato(T("registro %d fuera de la MFT"), int64_t(N)));
  // Records past the MFT's initialised size were never written.
  if (N * G_.LngMFT >= Mft_.Inicializado) return false;
  // With 1024-byte records a chunk holds 64 of them: record 130 is in chunk 2, at index 2, byte
  // 2048 of the chunk.
  const uint32_t porTrozo = std::max<uint32_t>(1, kBytesPorTrozo / G_.LngMFT);
  const uint64_t trozo = N / porTrozo;
  // A chunk has one possible slot, so loading it evicts whichever chunk was there.
  TTrozoMFT& c = Cache_[trozo % Cache_.size()];
  if (c.Trozo != trozo) {
    const uint64_t primero = trozo * porTrozo;
    const uint64_t n = std::min<uint64_t>(porTrozo, NRegistros_ - primero);
    // The slot is marked empty before reading; if LeeBytes throws, half-read data cannot pass for
    // a loaded chunk.
    c.Trozo = UINT64_MAX;
    c.Datos.assign(size_t(n * G_.LngMFT), 0);
    // The MFT is read through its own runs, so Mft_ must already be closed and cover this chunk.
    // LeeMFT sets it up from the first extent before it asks for Ficha(0).
    LeeBytes(Mft_, primero * G_.LngMFT, c.Datos);
    c.Trozo = trozo;
  }
  const size_t en = size_t(N % porTrozo) * G_.LngMFT;
  // The caller gets a copy because AplicaSecuencia rewrites the stride ends; the cache keeps the
  // bytes as stored, so the check works again next time.
  B.assign(c.Datos.begin() + ptrdiff_t(en), c.Datos.begin() + ptrdiff_t(en + G_.LngMFT));
  if (std::memcmp(B.data(), "FILE", 4) != 0) {
    // A record never used is zero; anything else there is damage.
    if (std::all_of(B.begin(), B.begin() + 4, [](uint8_t b) { return b == 0; })) return false;
    throw ESistema(T("registro sin la firma FILE"));
  }
  if (!AplicaSecuencia(B, "FILE")) throw ESistema(T("secuencia de actualización incorrecta"));
  return true;
}

TFicha TSis_NTFS::Ficha(uint64_t N) {
  TFicha f;
  std::vector<uint8_t> b;
  if (!Registro(N, b)) return f;
  f.Cab = LeeCabecera(b);
  if (!(f.Cab.Flags & kEnUso)) return f;
  f.EnUso = true;
  // The attributes hold spans into b, so b must stay unchanged during the loop. LeeLista reads
  // extension records into a buffer of its own.
  const auto atributos = LeeAtributos(b, f.Cab);
  for (auto& a : atributos) {
    if (a.Tipo == kAtListaAtributos)
      LeeLista(f, N, a);
    else
      Procesa(f, a);
  }
  // Joined here, after the base record and its extension records have both added their extents.
  for (TFlujo* s : {&f.Datos, &f.Raiz, &f.Asignacion, &f.Mapa}) s->Cierra();
  return f;
}

void TSis_NTFS::Procesa(TFicha& F, const TAtributoReg& A) {
  switch (A.Tipo) {
    case kAtNombre: {
      if (A.NoResidente) return;
      lec::TLector<ESistema> v(A.Valor, T("nombre de fichero corto"));
      TNombreFichero n;
      n.Cambio = v.Le64(16);
      n.Atributos = v.Le32(56);
      const uint8_t largo = v.U8(64);
      n.Espacio = v.U8(65);
      n.Nombre = cod::DeUtf16Le(v.Trozo(66, 2 * uint64_t(largo)));
      F.Nombres.push_back(std::move(n));
      return;
    }
    case kAtInfoEstandar: {
      if (A.NoResidente || A.Valor.size() < 36) return;
      F.ConInfo = true;
      F.Modificado = lec::Le64(A.Valor.data() + 8);
      F.Atributos = lec::Le32(A.Valor.data() + 32);
      return;
    }
    case kAtDatos:
      if (SinNombre(A)) F.Datos.Anade(A, G_.Clusters);
      return;
    case kAtRaizIndice:
      if (EsI30(A) && !A.NoResidente) F.Raiz.Anade(A, G_.Clusters);
      return;
    case kAtAsignacionIndice:
      if (EsI30(A) && A.NoResidente) F.Asignacion.Anade(A, G_.Clusters);
      return;
    case kAtMapaBits:
      if (EsI30(A)) F.Mapa.Anade(A, G_.Clusters);
      return;
    default:
      return;
  }
}

void TSis_NTFS::LeeLista(TFicha& F, uint64_t N, const TAtributoReg& Lista) {
  std::vector<uint8_t> valor;
  if (Lista.NoResidente) {
    TFlujo s;
    s.Anade(Lista, G_.Clusters);
    s.Cierra();
    // The size limit here is 1 MiB; a larger list throws instead of being read.
    valor = Contenido(s, kMaxLista);
  } else {
    valor.assign(Lista.Valor.begin(), Lista.Valor.end());
  }
  // The attributes wanted from each extension record, by type and id, in the order the
  // records first appear. Entries naming the base record itself are skipped: the walk
  // meets those attributes in the base record already.
  struct TPedido {
    uint64_t Registro;
    std::vector<std::pair<uint32_t, uint16_t>> Atributos;
  };
  std::vector<TPedido> pedidos;
  std::unordered_map<uint64_t, size_t> donde;
  lec::TLector<ESistema> b(valor, T("entrada de la lista de atributos fuera de la lista"));
  for (uint64_t p = 0; p + 4 <= valor.size();) {
    const uint32_t tipo = b.Le32(p);
    const uint32_t largo = b.Le16(p + 4);
    // 26 bytes reach just past the id at offset 24, the last field read. The minimum also makes p
    // advance on every pass.
    if (largo < 26 || !b.Cabe(p, largo))
      throw ESistema(Formato(T("entrada de la lista de atributos de longitud %d en %d"), largo, p));
    const uint64_t reg = NumeroRegistro(b.Le64(p + 16));
    if (reg != N) {
      // Maps a record number to its place in pedidos, so a record named by several entries is read
      // once. An index stays valid when the vector grows; a pointer would not.
      auto [it, nuevo] = donde.try_emplace(reg, pedidos.size());
      if (nuevo) pedidos.push_back({reg, {}});
      pedidos[it->second].Atributos.push_back({tipo, b.Le16(p + 24)});
    }
    p += largo;
  }
  std::vector<uint8_t> r;
  for (auto& pe : pedidos) {
    if (!Registro(pe.Registro, r))
      throw ESistema(
          Formato(T("la lista de atributos nombra el registro vacío %d"), int64_t(pe.Registro)));
    const TCabeceraRegistro cab = LeeCabecera(r);
    // The list's sequence number is not compared; instead the record must be in use and name N as
    // its base, which rejects one since given to another file.
    if (!(cab.Flags & kEnUso) || cab.Base != N)
      throw ESistema(Formato(T("el registro de extensión %d no pertenece a este fichero"),
                             int64_t(pe.Registro)));
    // Attributes the list does not name are passed over, and a list inside an extension record is
    // not followed. The spans in a point into r, which the next Registro call overwrites.
    for (auto& a : LeeAtributos(r, cab))
      if (a.Tipo != kAtListaAtributos && std::find(pe.Atributos.begin(), pe.Atributos.end(),
                                                   std::pair{a.Tipo, a.Id}) != pe.Atributos.end())
        Procesa(F, a);
  }
}
