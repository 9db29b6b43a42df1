/*
 * Reads a classic HFS volume from its master directory block and builds the whole folder tree in
 * the constructor, so later calls only fetch file content. The constructor takes the volume
 * geometry first, then the extents overflow tree, then the catalog, because the catalog's own
 * extents may continue in the overflow map. Both trees go through the same leaf walker, which
 * hands each record to a callback. Each entry of the finished tree carries its id, length and
 * first extents, and LeeArchivo turns those into sector reads. Damaged structures end in an
 * ESistema exception rather than a partial result.
 */
#include "filesystems/hfs/hfs.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/codigos.h"
#include "core/lector.h"
#include "schemes/apm.h"

const CSistema TSis_HFS::Clase = ClaseSistema<TSis_HFS>("TSis_HFS");

namespace {

constexpr uint32_t kSector = 512;
constexpr uint16_t kFirmaHFS = 0x4244, kFirmaHFSPlus = 0x482B;  // "BD", "H+"
constexpr uint32_t kIdPadreRaiz = 1, kIdRaiz = 2;
constexpr uint8_t kIndice = 0x00, kCabecera = 0x01, kHoja = 0xFF;
constexpr uint8_t kCarpeta = 1, kFichero = 2;
constexpr int kMaxNiveles = 16;    // B-tree depths are single figures
constexpr uint64_t kTrozo = 1024;  // sectors per read of file content

// Seconds since 1904-01-01 local time as a day count from 1899-12-30; 0 is no date.
double MomentoMac(uint32_t S) { return S == 0 ? 0 : 1462 + S / 86400.0; }

std::string DeMacRoman(std::span<const uint8_t> B) {
  std::string r;
  for (uint8_t b : B) cod::PonUtf8(r, cod::DeMacRoman(b));
  return r;
}

// The Apple map presents 512-byte blocks whatever the image's sectors.
bool EsquemaDeBloques512(const TDisco& D) {
  // LSector() is compared as a power of two: 9 stands for 2^9 = 512 bytes.
  return dynamic_cast<const TPart_APM*>(&D) || D.Hard->LSector() == 9;
}

}  // namespace

TSis_HFS::TExtDataRec TSis_HFS::LeeExtensiones(std::span<const uint8_t> B) {
  TExtDataRec r;
  const lec::TLector<ESistema> e(B, T("HFS Corrupto") + " (extensiones)");
  for (size_t i = 0; i < 3; ++i) r[i] = {e.Be16(4 * i), e.Be16(4 * i + 2)};
  return r;
}

void TSis_HFS::Corrupto(const std::string& Donde) {
  throw ESistema(T("HFS Corrupto") + " (" + Donde + ")");
}

// The checks run from the cheapest up, and the wrapper test has to precede the plain signature
// test, since a wrapper carries the HFS signature too. An empty string means the volume is
// accepted, so every refusal must return some text.
std::string TSis_HFS::Motivo(TDisco& Dsk, const TVolumen& V) {
  if (!EsquemaDeBloques512(Dsk)) return "not on 512-byte blocks";
  std::vector<uint8_t> s(kSector, 0);
  if (!V.LeeSiExiste(2, 1, s)) return "no block 2";
  const uint16_t firma = lec::Be16(s.data());
  // A wrapper around an HFS Plus volume is that volume's (filesystems/hfsplus/).
  if (firma == kFirmaHFS && lec::Be16(&s[124]) == kFirmaHFSPlus)
    return "an HFS wrapper around an HFS Plus volume";
  if (firma == kFirmaHFS) return {};
  return firma == kFirmaHFSPlus ? "HFS Plus (its own class reads it)"
                                : "no \"BD\" signature at 1024";
}

// The members are filled in dependency order: LBlk, NBlk and SBlk are needed by every node read,
// so they are set before either tree is touched.
TSis_HFS::TSis_HFS(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  if (!EsquemaDeBloques512(Disco))
    throw ESistema(T("Bloques<>512B") + Formato(" (sectores de %d bytes)", Vol.LongSector()));
  std::vector<uint8_t> s(kSector, 0);
  LeeSectores(2, 1, s);
  lec::TLector<ESistema> m(s, T("HFS Corrupto"));
  MDB.drSigWord = m.Be16(0);
  MDB.drVBMSt = m.Be16(14);
  MDB.drNmAlBlks = m.Be16(18);
  MDB.drAlBlkSiz = m.Be32(20);
  MDB.drAlBlSt = m.Be16(28);
  MDB.drXTFlSize = m.Be32(130);
  MDB.drXTExtRec = LeeExtensiones(m.Trozo(134, 12));
  MDB.drCTFlSize = m.Be32(146);
  MDB.drCTExtRec = LeeExtensiones(m.Trozo(150, 12));
  // The signature is tested first when the message is chosen, so the bitmap text appears only for
  // a block that does carry the HFS signature.
  if (MDB.drSigWord != kFirmaHFS || MDB.drVBMSt != 3) {
    const std::string por =
        MDB.drSigWord == kFirmaHFSPlus ? " (HFS Plus)"
        : MDB.drSigWord != kFirmaHFS
            ? " (sector 2 sin la firma \"BD\")"
            : Formato(" (el mapa de bits empieza en el sector %d, no en el 3)", MDB.drVBMSt);
    throw ESistema(T("No es HFS") + por);
  }
  // A block size of 0 would divide by zero below; one that is no whole number of
  // sectors places every block wrongly.
  if (MDB.drAlBlkSiz == 0 || MDB.drAlBlkSiz % kSector != 0)
    Corrupto(Formato("bloques de asignación de %d bytes", int64_t(MDB.drAlBlkSiz)));
  // Allocation blocks of 4096 bytes give LBlk = 8. The checks above guarantee at least 1, which
  // the divisions in LeeNodo rely on.
  LBlk = int32_t(MDB.drAlBlkSiz / kSector);
  NBlk = MDB.drNmAlBlks;
  SBlk = MDB.drAlBlSt;
  // Must come before LeeCatalogo: Arbol looks up the catalog's further extents in the map filled
  // here.
  LeeDesbordamiento();
  LeeCatalogo();
}

// The count of blocks gathered so far is the key of the next overflow record. With first extents
// of 10, 5 and 5 blocks, the next lookup is {Id, Tipo, 20}; if that record adds 8 blocks, the one
// after is looked up at 28. A missing record ends the list without error, so callers must check
// that the extents cover what they need.
std::vector<TSis_HFS::TExtDescriptor> TSis_HFS::Extensiones(uint32_t Id, uint8_t Tipo,
                                                            const TExtDataRec& Primeras) const {
  std::vector<TExtDescriptor> r;
  uint32_t total = 0;  // file blocks covered so far
  auto anade = [&](const TExtDataRec& E) {
    for (auto& e : E)
      if (e.xdrNumABlks) {
        r.push_back(e);
        total += e.xdrNumABlks;
      }
  };
  anade(Primeras);
  if (Id == kIdExtensiones) return r;  // the overflow file never overflows into itself
  // Each overflow record starts where the ones before end; a record that adds nothing
  // ends the walk, so it always ends.
  while (total <= 0xFFFF) {
    // The key holds a 16-bit block number. Without the loop's bound, a total of 65536 would be cut
    // to 0 here and match the wrong record.
    auto it = Desborde_.find({Id, Tipo, uint16_t(total)});
    if (it == Desborde_.end()) break;
    const uint32_t antes = total;
    anade(it->second);
    if (total == antes) break;
  }
  return r;
}

TSis_HFS::TArbolB TSis_HFS::Arbol(const char* Nombre, uint32_t Id, uint32_t Bytes,
                                  const TExtDataRec& E) const {
  TArbolB a{Nombre, Extensiones(Id, 0, E)};
  uint64_t sectores = 0;
  for (auto& e : a.Ext) sectores += uint64_t(e.xdrNumABlks) * uint64_t(LBlk);
  // Takes the smaller of the declared size and the space the extents really hold. A size of 5120
  // bytes asks for 10 nodes, but two blocks of 4 sectors leave 8.
  a.NNodos = uint32_t(std::min<uint64_t>(Bytes / kSector, sectores));
  return a;
}

int64_t TSis_HFS::Limite() const {
  // In 512-byte sectors: the image's under the other schemes, the Apple map's blocks.
  return std::max<int64_t>(SectoresParticion(), 0);
}

// A node is one sector, so its number is a sector offset within the tree file. For node 13 with
// LBlk = 4, q = 3 and r = 1; with extents (50, 2) and (80, 5), the first is skipped, leaving q =
// 1, so the node is in block 81, at sector 81 * 4 + SBlk + 1.
void TSis_HFS::LeeNodo(const TArbolB& A, uint32_t N, std::span<uint8_t> B) {
  if (N >= A.NNodos)
    Corrupto(Formato("%s: el nodo %d está fuera del fichero (%d nodos)", A.Nombre, N, A.NNodos));
  uint64_t q = N / uint32_t(LBlk);
  const uint64_t r = N % uint32_t(LBlk);
  for (auto& e : A.Ext) {
    if (q < e.xdrNumABlks) {
      if (uint32_t(e.xdrStABN) + e.xdrNumABlks > uint32_t(NBlk))
        Corrupto(Formato("%s: extensión fuera del volumen (bloque %d)", A.Nombre, e.xdrStABN));
      const int64_t sec = int64_t((e.xdrStABN + q) * uint64_t(LBlk) + uint64_t(SBlk) + r);
      if (sec >= Limite())
        Corrupto(
            Formato("%s: el nodo %d está fuera de la partición (sector %d)", A.Nombre, N, sec));
      // Callers reuse one buffer for successive nodes, so it is cleared to keep the previous
      // node's bytes from passing for this one's.
      std::fill(B.begin(), B.end(), 0);
      LeeSectores(sec, 1, B);
      return;
    }
    q -= e.xdrNumABlks;
  }
  Corrupto(Formato("%s: el nodo %d está fuera de sus extensiones", A.Nombre, N));
}

namespace {
// The records of a node: F(key with its length byte, data after the key).
template <class F>
void Registros(std::span<const uint8_t> N, const char* Arbol, uint32_t Num, F&& G,
               void (*Corrupto)(const std::string&)) {
  const lec::TLector<ESistema> n(N, Formato("%s, nodo %d", Arbol, Num));
  const uint16_t nrec = n.Be16(10);
  // The offsets count back from the node's end, one more than the records (free space).
  if (14 + 2 * (size_t(nrec) + 1) > kSector)
    Corrupto(Formato("%s, nodo %d: %d registros no caben", Arbol, Num, nrec));
  // Records must end where the offset table begins. With 3 records the table has 4 entries and
  // starts at 512 - 8 = 504; record 0 starts at the offset stored at 510, and its end is the one
  // stored at 508.
  const size_t tabla = kSector - 2 * (size_t(nrec) + 1);
  for (size_t i = 0; i < nrec; ++i) {
    const size_t a = n.Be16(kSector - 2 - 2 * i), b = n.Be16(kSector - 4 - 2 * i);
    // Requiring b > a also guarantees a non-empty record, so reading its first byte below is
    // valid.
    if (a < 14 || b <= a || b > tabla)
      Corrupto(Formato("%s, nodo %d: el registro %d sale del nodo", Arbol, Num, int64_t(i)));
    const auto r = N.subspan(a, b - a);
    const size_t lc = r[0];
    if (lc == 0) continue;  // a deleted record
    // Data starts at an even offset, counting the length byte. A key length of 6 takes 7 bytes and
    // one of padding, so data begins at 8; a length of 7 fills 8 bytes and needs no padding.
    const size_t datos = (1 + lc + 1) & ~size_t(1);
    if (datos > r.size())
      Corrupto(Formato("%s, nodo %d: la clave del registro %d sale del registro", Arbol, Num,
                       int64_t(i)));
    G(r.first(1 + lc), r.subspan(datos));
  }
}
}  // namespace

// Node 0 supplies the root, the descent finds the leftmost leaf, and forward links lead through
// the rest. The spans given to F point into the single node buffer, which the next read
// overwrites, so F must copy whatever it keeps.
void TSis_HFS::RecorreHojas(
    const TArbolB& A,
    const std::function<void(std::span<const uint8_t>, std::span<const uint8_t>, uint32_t)>& F) {
  std::vector<uint8_t> n(kSector);
  LeeNodo(A, 0, n);
  const lec::TLector<ESistema> cab(n, Formato("%s: nodo de cabecera", A.Nombre));
  // The last two bytes hold the offset of record 0. Requiring 14 there makes the fixed positions
  // used below valid: the root at 16 and the node size at 32.
  if (cab.U8(8) != kCabecera || cab.Be16(kSector - 2) != 14)
    Corrupto(Formato("%s: el nodo 0 no es un nodo de cabecera", A.Nombre));
  const uint16_t tam = cab.Be16(32);
  if (tam != kSector) Corrupto(Formato("%s: nodos de %d bytes", A.Nombre, tam));
  uint32_t nodo = cab.Be32(16);
  if (nodo == 0) return;  // an empty tree
  std::unordered_set<uint32_t> vistos;
  // Down the first records of the index nodes to the first leaf...
  for (int nivel = 0;; ++nivel) {
    // The set is shared with the leaf chain below, so a link back to an index node or to the first
    // leaf is caught as well.
    if (!vistos.insert(nodo).second || nivel > kMaxNiveles)
      Corrupto(Formato("%s: el índice vuelve al nodo %d", A.Nombre, nodo));
    LeeNodo(A, nodo, n);
    if (n[8] == kHoja) break;
    if (n[8] != kIndice)
      Corrupto(Formato("%s: el nodo %d del índice es de tipo %d", A.Nombre, nodo, n[8]));
    uint32_t hijo = 0;
    bool hay = false;
    Registros(
        n, A.Nombre, nodo,
        [&](std::span<const uint8_t>, std::span<const uint8_t> D) {
          // Only the first child is wanted, but Registros still goes on to check the bounds of the
          // remaining records.
          if (hay) return;
          if (D.size() < 4)
            Corrupto(Formato("%s, nodo %d: registro de índice sin puntero", A.Nombre, nodo));
          hijo = lec::TLector<ESistema>(D, "").Be32(0);
          hay = true;
        },
        &Corrupto);
    if (!hay) Corrupto(Formato("%s: el nodo %d del índice está vacío", A.Nombre, nodo));
    nodo = hijo;
  }
  // ...then along the chain of leaves.
  while (true) {
    Registros(
        n, A.Nombre, nodo,
        [&](std::span<const uint8_t> K, std::span<const uint8_t> D) { F(K, D, nodo); }, &Corrupto);
    // Read from n before LeeNodo replaces its contents with the next leaf.
    const uint32_t sig = lec::TLector<ESistema>(n, "").Be32(0);  // the node's forward link
    if (sig == 0) break;
    if (!vistos.insert(sig).second)
      Corrupto(Formato("%s: la cadena de hojas vuelve al nodo %d", A.Nombre, sig));
    LeeNodo(A, sig, n);
    if (n[8] != kHoja)
      Corrupto(Formato("%s: el nodo %d de la cadena de hojas no es una hoja", A.Nombre, sig));
    nodo = sig;
  }
}

void TSis_HFS::LeeDesbordamiento() {
  if (MDB.drXTFlSize == 0) return;
  const TArbolB a = Arbol("extensiones", kIdExtensiones, MDB.drXTFlSize, MDB.drXTExtRec);
  RecorreHojas(a, [&](std::span<const uint8_t> K, std::span<const uint8_t> D, uint32_t N) {
    // The key needs its length byte, the fork, a 4-byte file id and a 2-byte starting block, 8
    // bytes in all; the data is three 4-byte extents.
    if (K.size() < 8 || D.size() < 12)
      Corrupto(
          Formato("extensiones, nodo %d: registro de %d bytes", N, int64_t(K.size() + D.size())));
    const lec::TLector<ESistema> k(K, Formato("extensiones, nodo %d: clave", N));
    // If two records share a key, the later one replaces the earlier.
    Desborde_[{k.Be32(2), k.U8(1), k.Be16(6)}] = LeeExtensiones(D.first(12));
  });
}

// Works in two passes: the leaf walk copies folder and file records into regs, then the tree is
// built from the root down. A record whose parent is never reached from the root gets no entry.
void TSis_HFS::LeeCatalogo() {
  const TArbolB a = Arbol("catálogo", kIdCatalogo, MDB.drCTFlSize, MDB.drCTExtRec);
  struct TReg {
    // Padre, Id, Fecha and Dir have no initial value, so each branch that keeps a record must set
    // them all; the thread branch returns before they are read.
    uint32_t Padre, Id, Largo = 0, Fecha;
    bool Dir;
    std::string Nombre;
    TExtDataRec E{};
    TAtributos At = 0;
  };
  std::vector<TReg> regs;
  RecorreHojas(a, [&](std::span<const uint8_t> K, std::span<const uint8_t> D, uint32_t N) {
    // Key: length, reserved, parent id, name (Str31).
    if (K.size() < 7 || K[6] > 31 || 7 + size_t(K[6]) > K.size())
      Corrupto(Formato("catálogo, nodo %d: clave dañada", N));
    if (D.empty()) Corrupto(Formato("catálogo, nodo %d: registro vacío", N));
    TReg r;
    const lec::TLector<ESistema> k(K, Formato("catálogo, nodo %d: clave", N));
    const lec::TLector<ESistema> d(D, Formato("catálogo, nodo %d: registro", N));
    r.Padre = k.Be32(2);
    if (d.U8(0) == kCarpeta) {
      if (D.size() < 70) Corrupto(Formato("catálogo, nodo %d: carpeta de %d bytes", N, D.size()));
      r.Dir = true;
      r.Id = d.Be32(6);
      r.Fecha = d.Be32(14);
    } else if (d.U8(0) == kFichero) {
      if (D.size() < 102) Corrupto(Formato("catálogo, nodo %d: fichero de %d bytes", N, D.size()));
      r.Dir = false;
      r.Id = d.Be32(20);
      r.Largo = d.Be32(26);
      r.Fecha = d.Be32(48);
      r.E = LeeExtensiones(d.Trozo(74, 12));
      if (d.U8(2) & 0x01) r.At |= atRO;           // locked
      // The Finder information starts at byte 4 of the record and its flags lie 8 bytes further
      // in.
      if (d.Be16(4 + 8) & 0x4000) r.At |= atOcu;  // invisible to the Finder
    } else {
      return;  // thread records
    }
    r.Nombre = DeMacRoman(K.subspan(7, K[6]));
    regs.push_back(std::move(r));
  });

  // Records come sorted by parent and name; a folder's own record may come after its
  // children's, so the tree is linked once all are read.
  std::unordered_map<uint32_t, std::vector<size_t>> hijos;
  // Points into regs, which is safe to hold because the vector no longer grows from here on.
  const TReg* raiz = nullptr;
  for (size_t i = 0; i < regs.size(); ++i) {
    if (regs[i].Padre == kIdPadreRaiz && regs[i].Dir && regs[i].Id == kIdRaiz) raiz = &regs[i];
    // The root record is filed under parent 1 while the walk starts from id 2, so the root is not
    // listed as its own child.
    hijos[regs[i].Padre].push_back(i);
  }
  if (!raiz) Corrupto("catálogo: no hay carpeta raíz");
  auto cb = std::make_unique<TCallBack>(kIdRaiz, 0, TExtDataRec{});
  cb->Archivo = nullptr;
  // Taken before the pointer is moved away: the entry's address is known only after creation, and
  // Archivo is filled in through this reference.
  TCallBack& rc = *cb;
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(cb));
  rc.Archivo = Raiz.get();
  Raiz->Nombre = raiz->Nombre;
  Raiz->Momento = MomentoMac(raiz->Fecha);

  // Folders wait on a list, not on the call stack; each folder id is expanded once, so
  // a folder that names an ancestor as its parent cannot loop.
  std::unordered_set<uint32_t> vistos{kIdRaiz};
  std::vector<std::pair<TArchivo*, uint32_t>> pendientes{{Raiz.get(), kIdRaiz}};
  while (!pendientes.empty()) {
    // A copy, not a reference, because pop_back destroys the element on the next line.
    auto [dir, id] = pendientes.back();
    pendientes.pop_back();
    auto it = hijos.find(id);
    if (it == hijos.end()) continue;
    for (size_t i : it->second) {
      TReg& r = regs[i];
      auto c = std::make_unique<TCallBack>(r.Id, r.Largo, r.E);
      TCallBack& cr = *c;
      TArchivo& a =
          r.Dir ? static_cast<TArchivo&>(TArchivo::Create<TAr_Dir>(*this, *dir, std::move(c)))
                : TArchivo::Create<TAr_Fichero>(*this, *dir, std::move(c));
      cr.Archivo = &a;
      // The name can be moved out because a record sits in one parent's list and each list is
      // walked at most once.
      a.Nombre = std::move(r.Nombre);
      a.Momento = MomentoMac(r.Fecha);
      a.Long = r.Largo;
      a.Atributos = r.At;
      if (r.Dir) {
        // A second folder with an id already seen still gets its entry, but its children stay with
        // the first one expanded.
        if (vistos.insert(r.Id).second)
          pendientes.push_back({&a, r.Id});
        else
          Registra(Formato("HFS: la carpeta \"%s\" (id %d) ya está en el árbol; se muestra vacía",
                           a.Ruta(), r.Id));
      }
    }
  }
}

// Converts an entry back to this class's data. The cast gives null for foreign or absent data, and
// the second test refuses an entry that belongs to another volume of the same class.
TSis_HFS::TCallBack& TSis_HFS::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCallBack*>(A.CallBack());
  if (!c || &A.Sistema() != this) throw ESistema("HFS: la entrada no es de este sistema");
  return *c;
}

// Folders and empty files write nothing. For the rest, the extents are validated in a first pass
// and copied in a second, so a bad extent list is reported while the stream is still untouched.
void TSis_HFS::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  const TCallBack& c = Datos(A);
  if (A.EsDir() || c.Largo == 0) return;
  const auto ext = Extensiones(c.CID, 0, c.Exts);
  const uint64_t bloque = uint64_t(LBlk) * kSector;
  // Every extent is checked before anything is written.
  uint64_t cubre = 0;
  for (auto& e : ext) {
    if (uint32_t(e.xdrStABN) + e.xdrNumABlks > uint32_t(NBlk))
      throw ESistema(Formato(T("HFS: \"%s\" tiene bloques fuera del volumen (bloque %d)"), A.Ruta(),
                             e.xdrStABN));
    cubre += e.xdrNumABlks * bloque;
    const uint64_t fin = (uint64_t(e.xdrStABN) + e.xdrNumABlks) * uint64_t(LBlk) + uint64_t(SBlk);
    // The partition limit matters only for an extent that starts within the file's length. With
    // 4096-byte blocks, one per extent, and a length of 6000, the second extent starts at 4096 and
    // is checked; a third would start at 8192 and is let through, since the copy never gets there.
    if (fin > uint64_t(Limite()) && cubre - e.xdrNumABlks * bloque < c.Largo)
      throw ESistema(
          Formato(T("HFS: \"%s\" sale de la partición (bloque %d)"), A.Ruta(), e.xdrStABN));
  }
  if (cubre < c.Largo)
    throw ESistema(Formato(T("HFS: \"%s\" es más largo que sus extensiones"), A.Ruta()));
  uint64_t quedan = c.Largo;
  std::vector<uint8_t> b;
  for (auto& e : ext) {
    const uint64_t primero = uint64_t(e.xdrStABN) * uint64_t(LBlk) + uint64_t(SBlk);
    // Rounds the remaining bytes up to whole sectors: 1300 bytes need 3, and the write below then
    // trims the 1536 bytes read to 1300.
    const uint64_t sectores =
        std::min<uint64_t>(e.xdrNumABlks * uint64_t(LBlk), (quedan + kSector - 1) / kSector);
    // Reading in pieces bounds the buffer to 512 KiB however long the extent is.
    for (uint64_t i = 0; i < sectores && quedan > 0; i += kTrozo) {
      const uint64_t n = std::min(kTrozo, sectores - i);
      b.assign(n * kSector, 0);
      LeeSectores(int64_t(primero + i), int32_t(n), b);
      const size_t dar = size_t(std::min<uint64_t>(b.size(), quedan));
      St.Write(std::span<const uint8_t>(b).first(dar));
      quedan -= dar;
    }
    if (quedan == 0) break;
  }
}

void TSis_HFS::LeerProps(TLineas& S) { S.push_back(T("Sistema=HFS")); }

// Adds no lines; the call is made only for its check, which throws if the entry is not from this
// volume.
void TSis_HFS::LeerPropsArchivo(TLineas&, TArchivo& A) { Datos(A); }

// Works byte by byte on UTF-8 text. Bytes of 0x80 and above pass unchanged, so multi-byte
// characters stay whole; "A/B" becomes "A:B".
std::string TSis_HFS::NombreAWin(const TArchivo& A) {
  std::string r = A.Nombre;
  for (char& c : r) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/')
      c = ':';
    else if (u < 0x20 || u == 0x7F)
      c = '_';
  }
  return r;
}
