// Writing on Amiga volumes. A new entry: its blocks marked used in the bitmap first,
// then its data, extension and header blocks, then the one write that links it into
// its directory. A deletion: the one write that unlinks it, then its blocks freed. A
// write that fails in between leaves blocks marked used that nothing holds, never an
// entry whose blocks another may take.
#include <algorithm>
#include <ctime>

#include "core/calendario.h"
#include "core/codigos.h"
#include "filesystems/amiga/amiga.h"

using namespace amiga;

namespace {

// Now, local time, as days, minutes and ticks since 1978-01-01.
void Ahora(std::span<uint8_t> B, int Pos, double& Momento) {
  const time_t t = time(nullptr);
  tm l{};
  localtime_r(&t, &l);
  const double dia = FechaAMomento(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday);
  // The difference of two day counts, so whatever day the model counts from cancels out.
  const uint32_t dias = uint32_t(dia - FechaAMomento(1978, 1, 1));
  PonLong(B, Pos, dias);
  PonLong(B, Pos + 4, uint32_t(l.tm_hour * 60 + l.tm_min));
  PonLong(B, Pos + 8, uint32_t(l.tm_sec * 50));
  // Made from the same three numbers just stored, so the entry shows the date that reading the
  // disk again would give.
  Momento = amiga::Momento(dias, uint32_t(l.tm_hour * 60 + l.tm_min), uint32_t(l.tm_sec * 50));
}

}  // namespace

// Gives one flag per block of the volume, indexed by block number. The bitmap itself starts at
// block 2, so the two boot blocks stay false, that is, not free.
std::vector<bool> TSis_Amiga::LeeMapa() {
  const uint32_t bits = Bloques_ - kReservados;
  if (Mapas_.size() * 32 * kPalabrasMapa < bits)
    throw ESistema(T("Amiga: el mapa de bits no cubre el volumen"));
  std::vector<bool> l(Bloques_, false);
  uint32_t bit = 0;
  for (uint32_t m : Mapas_) {
    TBloque b = Bloque(m, "mapa de bits", 0);
    for (int w = 0; w < kPalabrasMapa && bit < bits; ++w) {
      const uint32_t v = Long(b, 4 + 4 * w);
      // The lowest bit comes first: block 2 is bit 0 of the first long, block 33 its bit 31 and
      // block 34 bit 0 of the second.
      for (int k = 0; k < 32 && bit < bits; ++k, ++bit) l[bit + kReservados] = v >> k & 1;
    }
  }
  return l;
}

// Has to run before Reserva or MarcaMapa, which work on Libre_. The conditions are tested on every
// call, but the bitmap is loaded only by the first that succeeds.
void TSis_Amiga::PreparaEscritura() {
  if (!RW()) throw ESistema(T("Volumen de solo lectura"));
  if (Variante.Cache)
    throw ESistema(T("Amiga: los volúmenes con caché de directorios son de solo lectura"));
  if (!MapaValido_) throw ESistema(T("Amiga: el mapa de bits no es válido"));
  if (!Libre_.empty()) return;
  std::vector<bool> l = LeeMapa();
  // Blocks the tree holds are never handed out, whatever the bitmap says.
  for (uint32_t n = 0; n < Bloques_; ++n)
    if (Visto_[n]) l[n] = false;
  // The bitmap's own blocks are not in Visto_, so they are taken out separately. Their numbers
  // come straight from the disk, hence the bounds check.
  for (uint32_t m : Mapas_)
    if (m < Bloques_) l[m] = false;
  // Stored only when complete: if reading the bitmap throws, Libre_ stays empty and the next write
  // tries again.
  Libre_ = std::move(l);
}

// Checks a name for use in Dir and returns its Latin-1 bytes, the form that headers and Hash need.
// Yo is the entry being renamed or moved, or null for a new one; it is left out of the search for
// duplicates so that a name can change only in case.
std::vector<uint8_t> TSis_Amiga::NombreNuevo(TArchivo& Dir, const std::string& Nom,
                                             const TArchivo* Yo) {
  if (!Dir.EsDir() || &Dir.Sistema() != this) throw ESistema(T("No es un directorio"));
  std::vector<uint8_t> r;
  size_t i = 0;
  char32_t c;
  while (i < Nom.size()) {
    if (!cod::SigUtf8(Nom, i, c) || c > 0xFF || c < 0x20 || c == ':' || c == '/' ||
        (c >= 0x7F && c < 0xA0))
      throw ESistema(Formato(T("Amiga: nombre no válido: \"%s\""), Nom));
    r.push_back(uint8_t(c));
  }
  // The limit applies to the converted bytes, not to the length of the UTF-8 text.
  if (r.empty() || r.size() > kMaxNombre)
    throw ESistema(Formato(T("Amiga: nombre no válido: \"%s\""), Nom));
  for (auto& h : Dir.Hijos)
    if (h.get() != Yo && Pliega(h->Nombre) == Pliega(Nom))
      throw ESistema(T("Ya existe el archivo"));
  return r;
}

// Only chooses blocks; they are not taken until MarcaMapa is called with them. When there are too
// few it throws with nothing changed.
std::vector<uint32_t> TSis_Amiga::Reserva(size_t N) {
  // From the root upwards, then from the start: files gather near their directories.
  std::vector<uint32_t> r;
  for (uint32_t k = 0; k < Bloques_ && r.size() < N; ++k) {
    // On 1760 blocks the search goes 880 to 1759 and then wraps to 0 to 879, skipping the two boot
    // blocks.
    const uint32_t n = (Raiz_ + k) % Bloques_;
    if (n >= kReservados && Libre_[n]) r.push_back(n);
  }
  if (r.size() < N) throw ESistema(T("No hay espacio"));
  return r;
}

// Changes the flags in memory first, then rebuilds from them each bitmap block that covers a
// changed block.
void TSis_Amiga::MarcaMapa(const std::vector<uint32_t>& Bloques, bool Libres) {
  std::vector<bool> antes = Libre_;
  std::vector<size_t> tocados;
  for (uint32_t n : Bloques) {
    Libre_[n] = Libres;
    // Each bitmap block covers 4064 blocks: block 4065 belongs to the first, 4066 to the second.
    const size_t m = (n - kReservados) / (32 * kPalabrasMapa);
    if (std::find(tocados.begin(), tocados.end(), m) == tocados.end()) tocados.push_back(m);
  }
  try {
    for (size_t m : tocados) {
      TBloque b(kBloque, 0);
      for (int w = 0; w < kPalabrasMapa; ++w) {
        uint32_t v = 0;
        for (int k = 0; k < 32; ++k) {
          // The inverse of the numbering in LeeMapa. Bits past the end of the volume stay 0, which
          // reads as used.
          const uint64_t n = (m * kPalabrasMapa + size_t(w)) * 32 + size_t(k) + kReservados;
          if (n < Bloques_ && Libre_[n]) v |= 1u << k;
        }
        PonLong(b, 4 + 4 * w, v);
      }
      // Tocados holds positions in the bitmap, and Mapas_ turns them into block numbers. The
      // checksum goes at byte 0.
      Graba(Mapas_[m], b, 0);
    }
  } catch (...) {
    // The flags in memory return to what they were before the call, so later reservations do not
    // count on a change that failed.
    Libre_ = std::move(antes);
    throw;
  }
}

// The checksum is written into the caller's buffer, so every other field must be set before this
// call; a change made afterwards would need another Graba.
void TSis_Amiga::Graba(uint32_t N, TBloque& B, int Pos) {
  PonLong(B, Pos, Suma(B, Pos));
  EscribeSectores(N, 1, B);
}

// Writes two blocks, and their order matters. The header goes first, already pointing to the old
// head of the chain; the directory goes second and makes the entry visible. The other way round, a
// failure between them would leave the directory pointing at a header not yet written.
void TSis_Amiga::Enlaza(TArchivo& Dir, uint32_t N, TBloque& H, const std::vector<uint8_t>& Nom) {
  const uint32_t d = Dir.Datos<TCBArch>().Bloque;
  // The root has its own secondary type, which Cabecera refuses, so it is read with Bloque.
  TBloque db = d == Raiz_ ? Bloque(d, "raíz") : Cabecera(d);
  const int slot = oTabla + 4 * Hash(Nom, Variante.Internacional);
  PonLong(H, oSigHash, Long(db, slot));
  Graba(N, H);
  PonLong(db, slot, N);
  Graba(d, db);
}

// Nom must be the name the entry is linked under on the disk, since it decides which chain is
// searched. A single block is written, the directory or the preceding header, and header N itself
// is left as it was.
void TSis_Amiga::Desenlaza(TArchivo& Dir, uint32_t N, const std::vector<uint8_t>& Nom) {
  const uint32_t d = Dir.Datos<TCBArch>().Bloque;
  TBloque db = d == Raiz_ ? Bloque(d, "raíz") : Cabecera(d);
  const int slot = oTabla + 4 * Hash(Nom, Variante.Internacional);
  const uint32_t sig = Long(Cabecera(N), oSigHash);
  // At the head of the chain it is the directory's slot that points to N; further on it is the
  // oSigHash of the header before it.
  if (Long(db, slot) == N) {
    PonLong(db, slot, sig);
    Graba(d, db);
    return;
  }
  // The chain was walked when the tree was read: it ends, and N is on it.
  for (uint32_t p = Long(db, slot), vueltas = 0; p && vueltas < Bloques_; ++vueltas) {
    TBloque pb = Cabecera(p);
    if (Long(pb, oSigHash) == N) {
      PonLong(pb, oSigHash, sig);
      Graba(p, pb);
      return;
    }
    p = Long(pb, oSigHash);
  }
  // Reached with nothing written, when the whole chain was followed without finding N.
  Corrupto(Formato("el bloque %d no está en su cadena", int64_t(N)));
}

void TSis_Amiga::Coloca(TArchivo& Dir, TArchivo& A) {
  // Names in the tree are UTF-8 but the hash works on Latin-1 bytes, so each name is converted
  // back first.
  auto slot = [&](const std::string& N) {
    std::vector<uint8_t> l;
    size_t i = 0;
    char32_t c;
    while (i < N.size() && cod::SigUtf8(N, i, c)) l.push_back(uint8_t(c));
    return Hash(l, Variante.Internacional);
  };
  auto& h = Dir.Hijos;
  auto it = std::find_if(h.begin(), h.end(), [&](auto& p) { return p.get() == &A; });
  if (it == h.end()) return;
  // The entry is held here while it is out of the list. Only the pointer moves, so references to A
  // stay valid.
  std::unique_ptr<TArchivo> yo = std::move(*it);
  h.erase(it);
  const int s = slot(A.Nombre);
  // Before the first entry of the same slot, or of a later one: with slots 3, 7, 7, 9 a new 7 goes
  // in front of both others.
  auto donde = std::find_if(h.begin(), h.end(), [&](auto& p) { return slot(p->Nombre) >= s; });
  h.insert(donde, std::move(yo));
}

// Adds to the tree an entry that is already linked on the disk. Callers run it after Enlaza, so a
// write that throws leaves the tree without the entry.
TArchivo& TSis_Amiga::Nueva(TArchivo& Dir, uint32_t N, int32_t Subtipo, const std::string& Nom,
                            int64_t Largo, double Momento) {
  auto cb = std::make_unique<TCBArch>(N);
  TCBArch& c = *cb;
  c.Subtipo = Subtipo;
  TArchivo& a = Subtipo == stDir
                    ? static_cast<TArchivo&>(TArchivo::Create<TAr_Dir>(*this, Dir, std::move(cb)))
                    : TArchivo::Create<TAr_Fichero>(*this, Dir, std::move(cb));
  c.Archivo = &a;
  a.Nombre = Nom;
  a.Long = Largo;
  a.Momento = Momento;
  // Records the header block as held by the tree, as LeeDirectorio does for entries it reads.
  Visto_[N] = true;
  Coloca(Dir, a);
  return a;
}

// The reserved blocks are used in a fixed order: the header, then the extension blocks, then the
// data. The name, the size and the free space are all checked before the first write.
TArchivo& TSis_Amiga::EscribeArchivo(TStream& St, TArchivo& Dir, const std::string& Nom,
                                     const TOpciones&) {
  PreparaEscritura();
  const std::vector<uint8_t> nombre = NombreNuevo(Dir, Nom, nullptr);
  const uint64_t tam = St.Size();
  const uint64_t porBloque = Variante.Rapido ? kBloque : kDatosOFS;
  const uint64_t n = (tam + porBloque - 1) / porBloque;
  // The header itself lists 72 data blocks: 72 need no extension, 73 need one and 145 need two. An
  // empty file takes only its header.
  const uint64_t ext = n > kHash ? (n - 1) / kHash : 0;
  // The header stores the size in 32 bits, and no file can need more blocks than the volume has.
  if (tam > 0xFFFFFFFFull || n + ext + 1 > Bloques_) throw ESistema(T("No hay espacio"));
  const std::vector<uint32_t> bl = Reserva(size_t(1 + ext + n));
  const uint32_t cab = bl[0];
  const std::vector<uint32_t> datos(bl.begin() + 1 + long(ext), bl.end());

  MarcaMapa(bl, false);
  // Data blocks, each pointing to the next (the old file system's chain).
  TBloque b(kBloque);
  uint64_t pos = 0;
  for (size_t i = 0; i < datos.size(); ++i) {
    // The buffer is reused, so it is cleared each time; the unused end of the last block is then
    // zeros and not bytes of the block before.
    std::fill(b.begin(), b.end(), 0);
    const size_t quiere = size_t(std::min<uint64_t>(porBloque, tam - pos));
    const size_t off = Variante.Rapido ? 0 : 24;
    size_t leido = 0;
    // A read may return less than was asked, so it is repeated. Zero bytes means the source ended
    // before its stated size, and the file is given up before it is linked.
    while (leido < quiere) {
      const size_t m = St.ReadAt(pos + leido, std::span(b.data() + off + leido, quiere - leido));
      if (m == 0) throw ESistema(T("Error leyendo el fichero"));
      leido += m;
    }
    pos += quiere;
    // In the fast file system a data block is 512 bytes of contents, with neither header nor
    // checksum.
    if (Variante.Rapido) {
      EscribeSectores(datos[i], 1, b);
      continue;
    }
    PonLong(b, oTipo, tDatos);
    PonLong(b, oClave, cab);
    // Places count from 1, and LeeArchivo refuses a block whose place does not match.
    PonLong(b, oCuenta, uint32_t(i + 1));
    PonLong(b, 12, uint32_t(quiere));
    PonLong(b, 16, i + 1 < datos.size() ? datos[i + 1] : 0);
    Graba(datos[i], b);
  }
  // The header and its extension blocks: 72 pointers each, from the end backwards.
  TBloque h(kBloque, 0);
  double momento = 0;
  // Goes from the last extension block down to t = 0, the header. The header is only prepared
  // here, in its own buffer, because the size, date and name are still to come and Enlaza writes
  // it.
  for (uint64_t t = ext + 1; t-- > 0;) {
    TBloque& x = t == 0 ? h : b;
    std::fill(x.begin(), x.end(), 0);
    const uint32_t yo = t == 0 ? cab : bl[size_t(t)];
    // With 100 data blocks the header takes 0 to 71 and the extension block, from 72, the
    // remaining 28. An empty file gives k = 0.
    const size_t de = size_t(t) * kHash,
                 k = std::min<size_t>(kHash, size_t(n) - std::min<size_t>(de, size_t(n)));
    PonLong(x, oTipo, t == 0 ? tCabecera : tLista);
    PonLong(x, oClave, yo);
    PonLong(x, oCuenta, uint32_t(k));
    if (k) PonLong(x, oPrimerDato, datos[de]);
    for (size_t j = 0; j < k; ++j) PonLong(x, oTabla + 4 * (kHash - 1 - int(j)), datos[de + j]);
    // Extension block t is bl[t], so each one links to the next element of bl and the last one to
    // 0.
    PonLong(x, oExtension, t < ext ? bl[size_t(t) + 1] : 0);
    PonLong(x, oSubtipo, uint32_t(stFichero));
    if (t > 0) {
      // BloquesDatos accepts an extension block only if it names the file's header as its parent.
      PonLong(x, oPadre, cab);
      Graba(yo, x);
    }
  }
  PonLong(h, oLargo, uint32_t(tam));
  Ahora(h, oFecha, momento);
  h[oNombre] = uint8_t(nombre.size());
  std::copy(nombre.begin(), nombre.end(), h.begin() + oNombre + 1);
  PonLong(h, oPadre, Dir.Datos<TCBArch>().Bloque);
  Enlaza(Dir, cab, h, nombre);
  return Nueva(Dir, cab, stFichero, Nom, int64_t(tam), momento);
}

TArchivo& TSis_Amiga::CreaDirectorio(TArchivo& Dir, const std::string& Nom) {
  PreparaEscritura();
  const std::vector<uint8_t> nombre = NombreNuevo(Dir, Nom, nullptr);
  const std::vector<uint32_t> bl = Reserva(1);
  MarcaMapa(bl, false);
  // The hash table stays all zeros, which is an empty directory.
  TBloque h(kBloque, 0);
  double momento = 0;
  PonLong(h, oTipo, tCabecera);
  PonLong(h, oClave, bl[0]);
  Ahora(h, oFecha, momento);
  h[oNombre] = uint8_t(nombre.size());
  std::copy(nombre.begin(), nombre.end(), h.begin() + oNombre + 1);
  PonLong(h, oPadre, Dir.Datos<TCBArch>().Bloque);
  PonLong(h, oSubtipo, uint32_t(stDir));
  // H has no checksum until here: Enlaza sets the chain link and then Graba computes it.
  Enlaza(Dir, bl[0], h, nombre);
  return Nueva(Dir, bl[0], stDir, Nom, -1, momento);
}

// All the blocks to free are collected before the entry is unlinked, so a file whose block lists
// cannot be read is refused with the disk unchanged.
void TSis_Amiga::BorraArchivo(TArchivo& A) {
  PreparaEscritura();
  TCBArch& c = Datos(A);
  if (!A.Padre) throw ESistema(T("No se puede borrar la raíz"));
  if (A.EsDir() && !A.Hijos.empty()) throw ESistema(T("El directorio no está vacío"));
  const TBloque h = Cabecera(c.Bloque);
  // A hard link, or an entry that hard links name, would leave the others pointing
  // at a freed block.
  if (c.Subtipo == stEnlaceDir || c.Subtipo == stEnlaceFichero || Long(h, oSigEnlace) != 0)
    throw ESistema(T("Amiga: no se borran enlaces duros"));
  std::vector<uint32_t> libres{c.Bloque};
  if (c.Subtipo == stFichero) {
    // Its extension blocks and data blocks, as far as its size reaches.
    const std::vector<uint32_t> d =
        BloquesDatos(A, c.Bloque, uint64_t(std::max<int64_t>(A.Long, 0)));
    libres.insert(libres.end(), d.begin(), d.end());
    uint32_t e = Long(h, oExtension);
    // The limit keeps a looping chain from running on: with 100 data blocks k goes up to 2, at
    // most three extension blocks.
    for (uint32_t k = 0; e && k <= d.size() / kHash + 1; ++k) {
      libres.push_back(e);
      e = Long(Bloque(e, "extensión"), oExtension);
    }
  }
  std::vector<uint8_t> nombre;
  // The name is taken from the header on the disk, because that is the one that decided the slot
  // the entry hangs from.
  for (uint8_t b :
       std::span<const uint8_t>(h).subspan(oNombre + 1, std::min<int>(h[oNombre], kMaxNombre)))
    nombre.push_back(b);
  // Unlinking comes before freeing: in the other order, a failure between the two would leave a
  // visible entry on blocks that another file could take.
  Desenlaza(*A.Padre, c.Bloque, nombre);
  for (uint32_t n : libres) Visto_[n] = false;
  std::sort(libres.begin(), libres.end());
  // Sorted first because unique only drops neighbours; a block listed twice is then freed once.
  libres.erase(std::unique(libres.begin(), libres.end()), libres.end());
  MarcaMapa(libres, true);
}

// A already carries the new name and attributes while the header on the disk still has the old
// ones. Comparing them shows what to write, and if a check or a write fails A.Nombre goes back to
// the name on the disk.
void TSis_Amiga::ActualizaArchivo(TArchivo& A) {
  TCBArch& c = Datos(A);
  TBloque h = Cabecera(c.Bloque);
  const std::string antes = Cadena(h, oNombre, kMaxNombre);
  std::vector<uint8_t> nuevo;
  try {
    PreparaEscritura();
    if (!A.Padre) throw ESistema(T("No se puede renombrar la raíz"));
    nuevo = NombreNuevo(*A.Padre, A.Nombre, &A);
  } catch (...) {
    A.Nombre = antes;
    throw;
  }
  std::vector<uint8_t> viejo(h.begin() + oNombre + 1,
                             h.begin() + oNombre + 1 + std::min<int>(h[oNombre], kMaxNombre));
  // Read-only is no writing and no deleting; the archive bit as it is.
  uint32_t p = c.Proteccion & ~uint32_t(0x15);
  // The three bits cleared above are 0x01 (delete), 0x04 (write) and 0x10 (archive). A read-only
  // entry with the archive mark gets 0x15 and one with neither gets 0; the other bits stay as they
  // were.
  if (A.Atributos & atRO) p |= 0x05;
  if (A.Atributos & atArc) p |= 0x10;
  // The bytes are compared exactly, so a change of case alone is still written.
  if (viejo == nuevo && p == c.Proteccion) return;
  PonLong(h, oProteccion, p);
  // Clears the length byte and all 30 places, so a shorter name leaves no letters of the old one
  // behind.
  std::fill(h.begin() + oNombre, h.begin() + oNombre + 1 + kMaxNombre, 0);
  h[oNombre] = uint8_t(nuevo.size());
  std::copy(nuevo.begin(), nuevo.end(), h.begin() + oNombre + 1);
  // A change of case keeps the slot, since Hash folds letters: "a" and "A" both give (13 + 65) %
  // 72 = 6. Different names may also share a slot.
  const bool mismaRanura =
      Hash(viejo, Variante.Internacional) == Hash(nuevo, Variante.Internacional);
  try {
    if (mismaRanura) {
      // The chain does not change: one write of the header.
      Graba(c.Bloque, h);
    } else {
      // Out of the old chain, then in at the head of the new one: a failure between
      // leaves the entry unreachable, its blocks still marked used.
      Desenlaza(*A.Padre, c.Bloque, viejo);
      Enlaza(*A.Padre, c.Bloque, h, nuevo);
    }
  } catch (...) {
    A.Nombre = antes;
    throw;
  }
  // Updated only after the writes succeed, so it always matches the header on the disk.
  c.Proteccion = p;
  // In a new slot the entry is at the head of another chain, so its place in the listing changes
  // too.
  if (!mismaRanura) Coloca(*A.Padre, A);
}

void TSis_Amiga::MueveArchivo(TArchivo& A, TArchivo& Papi) {
  PreparaEscritura();
  TCBArch& c = Datos(A);
  if (!A.Padre) throw ESistema(T("No se puede mover la raíz"));
  if (&Papi == A.Padre) return;
  // Checked against the new directory before anything is unlinked, so a name already in use there
  // leaves the entry where it was. The same bytes find its old slot.
  const std::vector<uint8_t> nombre = NombreNuevo(Papi, A.Nombre, &A);
  // The copy stays current through Desenlaza, which does not write this header; the old chain link
  // in it is replaced by Enlaza.
  TBloque h = Cabecera(c.Bloque);
  // Out of the old directory, then into the new one: a failure between leaves the
  // entry unreachable, its blocks still marked used.
  Desenlaza(*A.Padre, c.Bloque, nombre);
  // Set before Enlaza writes the header: reading the tree refuses an entry whose parent is not the
  // directory that lists it.
  PonLong(h, oPadre, Papi.Datos<TCBArch>().Bloque);
  Enlaza(Papi, c.Bloque, h, nombre);
}
