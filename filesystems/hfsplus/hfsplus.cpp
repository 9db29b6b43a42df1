/*
 * Opens an HFS Plus volume for reading and serves its file contents and properties. The
 * constructor finds the volume header, switches the inherited volume view to allocation blocks,
 * then loads the overflow extents, the catalog and the journal state. A content request then goes
 * from a fork through Extensiones, which lists its block runs, to LeeBytes, which turns byte
 * offsets into block reads; the B-tree files take the same route through the callback that Arbol
 * installs. All these reads rely on Cab_ and, except for the overflow file's own, on Desborde_.
 */
#include "filesystems/hfsplus/hfsplus.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/lector.h"
#include "filesystems/hfs/hfs.h"

using namespace hfsp;

const CSistema TSis_HFSPlus::Clase = ClaseSistema<TSis_HFSPlus>("TSis_HFSPlus");

namespace {
constexpr size_t kTransferencia = 1 << 20;  // bytes per read of file content
constexpr uint32_t kMagiaDiario = 0x4A4E4C78, kOrdenDiario = 0x12345678;  // "JNLx"
}  // namespace

std::string TSis_HFSPlus::Motivo(TDisco&, const TVolumen& V) {
  TSitio s;
  std::string m;
  return Localiza(V, s, m) ? std::string() : m;
}

const CSistema& TSis_HFSPlus::ClaseApple(TDisco& Dsk, const TVolumen& V) {
  return Detecta(Dsk, V) ? Clase : TSis_HFS::Clase;
}

TSis_HFSPlus::TSis_HFSPlus(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  TSitio s;
  std::string m;
  if (!Localiza(Vol, s, m)) throw ESistema(T("No es HFS Plus") + " (" + m + ")");
  // Localiza accepts only block sizes that are powers of two, so the trailing zero count below is
  // an exact shift: 4096 bytes gives 12.
  Cab_ = s.Cab;
  Envuelto_ = s.Envuelto;
  // From here on a sector is an allocation block.
  Vol = s.Volumen.EnSectoresDe(std::countr_zero(Cab_.TamBloque));
  if (Vol.SectoresEnMedio() < int64_t(Cab_.TotalBloques))
    Registra(Formato(T("HFS Plus: el volumen tiene %d bloques y el medio guarda %d"),
                     int64_t(Cab_.TotalBloques), Vol.SectoresEnMedio()));
  // Must come before the catalog: the catalog's own fork may have more than eight extents, and
  // Extensiones would return a cut list without these records.
  LeeDesbordamiento();
  LeeCatalogo();
  MiraDiario();
}

// The running block count doubles as the lookup key: if the eight extents of F cover 100 blocks,
// the next record sought is {Id, Fork, 100}. A missing record ends the list without an error, so a
// list too short for its fork only shows up in the callers.
std::vector<TExtension> TSis_HFSPlus::Extensiones(uint32_t Id, uint8_t Fork, const TFork& F) const {
  std::vector<TExtension> r;
  uint64_t total = 0;  // file blocks covered so far
  auto anade = [&](const TRegistroExt& E) {
    for (auto& e : E) {
      if (e.Bloques == 0) break;  // the rest of a record is unused
      r.push_back(e);
      total += e.Bloques;
    }
  };
  anade(F.Ext);
  if (Id == kIdExtensiones) return r;  // the overflow file never overflows into itself
  // Each overflow record starts where the ones before end; a record that adds nothing
  // ends the walk, and there are no more steps than records.
  for (size_t paso = 0; paso < Desborde_.size() && total <= UINT32_MAX; ++paso) {
    auto it = Desborde_.find({Id, Fork, uint32_t(total)});
    if (it == Desborde_.end()) break;
    const uint64_t antes = total;
    anade(it->second);
    if (total == antes) break;
  }
  return r;
}

// With 4096-byte blocks, Off 10000 and extents of 2 and 4 blocks, the first extent ends at byte
// 8192 and is passed over. In the second, dentro is 1808, so the first copy takes at most 2288
// bytes from that extent's first block.
void TSis_HFSPlus::LeeBytes(const std::vector<TExtension>& E, uint64_t Off, std::span<uint8_t> B,
                            const std::string& Quien) {
  const uint64_t tb = Cab_.TamBloque;
  // The sum is made in 64 bits so that a start near the 32-bit limit cannot wrap to a small number
  // and pass.
  for (auto& e : E)
    if (uint64_t(e.Inicio) + e.Bloques > Cab_.TotalBloques)
      throw ESistema(Formato(T("HFS Plus: \"%s\" tiene bloques fuera del volumen (bloque %d)"),
                             Quien, int64_t(e.Inicio)));
  std::vector<uint8_t> uno;
  size_t hecho = 0;
  uint64_t pos = 0;  // the file byte where extent e starts
  for (auto& e : E) {
    if (hecho == B.size()) break;
    const uint64_t largo = uint64_t(e.Bloques) * tb;
    while (hecho < B.size() && Off + hecho < pos + largo) {
      const uint64_t dentro = Off + hecho - pos;
      const int64_t bloque = int64_t(e.Inicio + dentro / tb);
      const uint64_t salto = dentro % tb;
      const size_t quedan = B.size() - hecho;
      if (salto == 0 && quedan >= tb) {
        // Whole blocks straight into the caller's buffer.
        const uint64_t n = std::min<uint64_t>(
            {quedan / tb, (largo - dentro) / tb, std::max<uint64_t>(kTransferencia / tb, 1)});
        // n is at least 1: dentro is block-aligned here, so the extent still has a whole block,
        // and so does the caller's buffer. The cap of 1 MiB per read keeps n well within int32_t.
        LeeSectores(bloque, int32_t(n), B.subspan(hecho, size_t(n * tb)));
        hecho += size_t(n * tb);
      } else {
        uno.assign(size_t(tb), 0);
        LeeSectores(bloque, 1, uno);
        const size_t n = size_t(std::min<uint64_t>(quedan, tb - salto));
        std::memcpy(B.data() + hecho, uno.data() + salto, n);
        hecho += n;
      }
    }
    pos += largo;
  }
  if (hecho < B.size())
    throw ESistema(Formato(T("HFS Plus: \"%s\" es más largo que sus extensiones"), Quien));
}

TArbolB TSis_HFSPlus::Arbol(const char* Nombre, uint32_t Id, const TFork& F) {
  const auto ext = Extensiones(Id, 0, F);
  uint64_t bloques = 0;
  for (auto& e : ext) bloques += e.Bloques;
  TArbolB a;
  a.Nombre = Nombre;
  // The smallest of the declared length, the blocks the extents hold and the volume's size, so a
  // damaged length cannot make Abre count nodes with no blocks behind them.
  a.Bytes =
      std::min<uint64_t>(F.Largo, std::min<uint64_t>(bloques, Cab_.TotalBloques) * Cab_.TamBloque);
  // The callback copies the extents and the name but keeps this, so the tree must not outlive the
  // file system object.
  a.Lee = [this, ext, n = std::string(Nombre)](uint64_t Off, std::span<uint8_t> B) {
    LeeBytes(ext, Off, B, n);
  };
  Abre(a);
  return a;
}

void TSis_HFSPlus::LeeDesbordamiento() {
  // With no overflow file there is nothing to load, and Abre would throw on a zero-length tree.
  if (Cab_.Extensiones.Largo == 0) return;
  const TArbolB a = Arbol("extensiones", kIdExtensiones, Cab_.Extensiones);
  RecorreHojas(a, [&](std::span<const uint8_t> K, std::span<const uint8_t> D, uint32_t N) {
    // Key: length, fork type, pad, file id, first file block; data: eight extents.
    if (K.size() < 12 || D.size() < 64)
      throw ESistema(T("HFS Plus dañado") + Formato(" (extensiones, nodo %d: registro de %d bytes)",
                                                    N, int64_t(K.size() + D.size())));
    Desborde_[{lec::Be32(&K[4]), K[2], lec::Be32(&K[8])}] = LeeRegistroExt(D.first(64));
  });
}

// Only reports: the text set first stays on the early returns, and an EModelo caught below changes
// that text but does not stop the volume from opening.
void TSis_HFSPlus::MiraDiario() {
  if (!(Cab_.Atributos & kConDiario)) return;
  // The journal is never replayed: the volume reads as of its last checkpoint, which is
  // all a read-only opening may do.
  Diario_ = T("sí, no se aplica");
  try {
    const uint64_t tb = Cab_.TamBloque;
    std::vector<uint8_t> b(tb);
    LeeSectores(Cab_.BloqueDiario, 1, b);
    const lec::TLector<ESistema> info(b, T("HFS Plus dañado"));
    if (!(info.Be32(0) & 1)) return;  // the journal is on another device
    const uint64_t off = info.Be64(36);
    // The 24 header bytes used below must lie in the single block read: with 4096-byte blocks, a
    // remainder of 4080 would need 4104 bytes.
    if (off % tb + 24 > tb) return;
    LeeSectores(int64_t(std::min<uint64_t>(off / tb, INT64_MAX)), 1, b);
    const lec::TLector<ESistema> cab(b, T("HFS Plus dañado"));
    const size_t p = size_t(off % tb);
    // Written in the byte order of the machine that wrote it.
    const bool be = cab.Be32(p) == kMagiaDiario && cab.Be32(p + 4) == kOrdenDiario;
    const bool le = cab.Le32(p) == kMagiaDiario && cab.Le32(p + 4) == kOrdenDiario;
    if (!be && !le) return;
    const uint64_t ini = be ? cab.Be64(p + 8) : cab.Le64(p + 8);
    const uint64_t fin = be ? cab.Be64(p + 16) : cab.Le64(p + 16);
    if (ini != fin) {
      Diario_ = T("con transacciones sin aplicar; se lee el último punto de control");
      Registra(
          T("HFS Plus: el diario tiene transacciones sin aplicar; se lee el volumen como "
            "quedó en el último punto de control"));
    }
  } catch (const EModelo&) {
    Diario_ = T("ilegible");
  }
}

void TSis_HFSPlus::LeerProps(TLineas& S) {
  S.push_back(EsHFSX() ? T("Sistema=HFSX") : T("Sistema=HFS Plus"));
  S.push_back(Formato(T("Nombre del volumen=%s"), Raiz ? Raiz->Nombre : std::string()));
  S.push_back(Formato(T("Tamaño de bloque=%d"), int64_t(Cab_.TamBloque)));
  S.push_back(Formato(T("Bloques=%d (%d libres)"), int64_t(Cab_.TotalBloques),
                      int64_t(Cab_.BloquesLibres)));
  S.push_back(Formato(T("Ficheros=%d"), int64_t(Cab_.Ficheros)));
  S.push_back(Formato(T("Carpetas=%d"), int64_t(Cab_.Carpetas)));
  S.push_back(DistingueMayusculas() ? T("Mayúsculas=distintas") : T("Mayúsculas=iguales"));
  if (Envuelto_) S.push_back(T("Envoltorio=HFS"));
  if (!Diario_.empty()) S.push_back(Formato(T("Diario=%s"), Diario_));
}

bool TSis_HFSPlus::Espacio(uint64_t& Total, uint64_t& Libre) {
  Total = uint64_t(Cab_.TotalBloques) * Cab_.TamBloque;
  Libre = uint64_t(std::min(Cab_.BloquesLibres, Cab_.TotalBloques)) * Cab_.TamBloque;
  return true;
}

TSis_HFSPlus::TCallBack& TSis_HFSPlus::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCallBack*>(A.CallBack());
  // The cast alone is not enough: an entry of another TSis_HFSPlus passes it, but its block
  // numbers belong to a different volume.
  if (!c || &A.Sistema() != this) throw ESistema("HFS Plus: la entrada no es de este sistema");
  return *c;
}

void TSis_HFSPlus::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  const TCallBack& c = Datos(A);
  if (A.EsDir()) return;
  if (c.SinInodo)
    throw ESistema(
        Formato(T("HFS Plus: el enlace duro \"%s\" apunta a un inodo que no existe (%d)"), A.Ruta(),
                int64_t(c.Enlace)));
  // Compression is refused only when the data fork is empty; a file with bytes there is written
  // out as stored.
  if (c.Comprimido && c.Datos.Largo == 0)
    throw ESistema(Formato(T("HFS Plus: \"%s\" está comprimido (decmpfs) y no se lee"), A.Ruta()));
  if (c.Datos.Largo == 0) return;
  // For a resolved hard link CID is the inode's, which is the id its overflow records are filed
  // under.
  const auto ext = Extensiones(c.CID, 0, c.Datos);
  uint64_t bloques = 0;
  for (auto& e : ext) bloques += e.Bloques;
  // Checked before anything is written (extents beyond the volume's blocks count as
  // many as it has: LeeBytes refuses them).
  if (std::min<uint64_t>(bloques, Cab_.TotalBloques) * Cab_.TamBloque < c.Datos.Largo)
    throw ESistema(Formato(T("HFS Plus: \"%s\" es más largo que sus extensiones"), A.Ruta()));
  // Block sizes are powers of two up to 1 MiB, so the buffer holds whole blocks. Each chunk
  // therefore starts on a block boundary, and only the last can need the partial-block path.
  std::vector<uint8_t> b(std::max<size_t>(kTransferencia, Cab_.TamBloque));
  for (uint64_t off = 0; off < c.Datos.Largo;) {
    const size_t n = size_t(std::min<uint64_t>(b.size(), c.Datos.Largo - off));
    const auto trozo = std::span(b).first(n);
    LeeBytes(ext, off, trozo, A.Ruta());
    St.Write(trozo);
    off += n;
  }
}

std::string TSis_HFSPlus::Pequeno(const TCallBack& C, size_t Max, const std::string& Quien) {
  std::vector<uint8_t> b(size_t(std::min<uint64_t>(C.Datos.Largo, Max)));
  LeeBytes(Extensiones(C.CID, 0, C.Datos), 0, b, Quien);
  return std::string(b.begin(), b.end());
}

namespace {
// Takes the high byte first: 0x54455854 gives "TEXT". Bytes outside printable ASCII become dots,
// so zero gives "....".
std::string Codigo4(uint32_t V) {
  std::string r;
  for (int i = 24; i >= 0; i -= 8) {
    const char c = char(V >> i);
    r += c >= 0x20 && c < 0x7F ? c : '.';
  }
  return r;
}
}  // namespace

void TSis_HFSPlus::LeerPropsArchivo(TLineas& S, TArchivo& A) {
  const TCallBack& c = Datos(A);
  S.push_back(Formato(T("Id de catálogo=%d"), int64_t(c.CID)));
  if (c.Modo) {
    char m[16];
    std::snprintf(m, sizeof m, "%06o", unsigned(c.Modo));
    S.push_back(Formato(T("Modo=%s"), std::string(m)));
  }
  if (A.EsDir()) {
    if (c.Enlace) S.push_back(Formato(T("Enlace duro a la carpeta=%d"), int64_t(c.Enlace)));
    return;
  }
  S.push_back(Formato(T("Tipo y creador=%s %s"), Codigo4(c.TipoFinder), Codigo4(c.Creador)));
  if (c.Recursos.Largo)
    S.push_back(Formato(T("Bifurcación de recursos=%d bytes"), int64_t(c.Recursos.Largo)));
  if (c.Enlace) S.push_back(Formato(T("Enlace duro=iNode%d"), int64_t(c.Enlace)));
  if (c.Comprimido) S.push_back(T("Comprimido=decmpfs"));
  if (A.Tipo() == TTipoArchivo::Otro) {
    std::string destino;
    try {
      destino = Pequeno(c, 4096, A.Ruta());
    } catch (const EModelo& e) {
      destino = e.what();
    }
    S.push_back(Formato(T("Enlace simbólico=%s"), destino));
  }
}

std::string TSis_HFSPlus::NombreAWin(const TArchivo& A) {
  std::string r = A.Nombre;
  for (char& c : r) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be taken for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '_';
  }
  return r;
}
