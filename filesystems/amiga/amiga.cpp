/*
 * Recognises an Amiga volume and loads its whole directory tree into memory. Motivo tests a volume
 * without throwing, while the constructor repeats the tests, throws when one fails and then runs
 * LeeArbol. That reads the root block, gathers the bitmap pointers and feeds directories one by
 * one to LeeDirectorio, which creates the entries and queues the subdirectories. Nearly all reads
 * pass through Bloque or Cabecera, so Bloques_, Raiz_ and Visto_ must be set before the tree is
 * read. Hard links are given their paths last, when every possible target is known.
 */
#include "filesystems/amiga/amiga.h"

#include <string>

using namespace amiga;

const CSistema TSis_Amiga::Clase = ClaseSistema<TSis_Amiga>("TSis_Amiga");

namespace {
constexpr int kMaxHojas = 1 << 20;  // entries of a volume: far more than any disk holds
}

// Never returns, so callers use it as the failing branch of a check and go on below it without an
// else.
void TSis_Amiga::Corrupto(const std::string& Que) {
  throw ESistema(T("Amiga: volumen dañado") + " (" + Que + ")");
}

std::string TSis_Amiga::Motivo(TDisco&, const TVolumen& V) {
  const TVolumen v = V.EnSectoresDe(9);
  std::vector<uint8_t> b(kBloque, 0);
  if (v.Sectores() < 4 || !v.LeeSiExiste(0, 1, b)) return "no 512-byte block 0";
  if (b[0] != 'D' || b[1] != 'O' || b[2] != 'S') return "no \"DOS\" at byte 0";
  if (b[3] > 5) return Formato("DOS\\%d: not read by this build", b[3]);
  // With 1760 blocks the root is (1760 - 1 + 2) / 2 = 880; with 3520 it is 1760.
  const uint32_t r = BloqueRaiz(v.Sectores());
  if (!v.LeeSiExiste(r, 1, b)) return "no root block";
  // The checksum is not looked at here: a volume with a damaged root is still recognised, and
  // opening it then reports the damage.
  if (Long(b, oTipo) != tCabecera || int32_t(Long(b, oSubtipo)) != stRaiz)
    return Formato("block %d is not a root block", int64_t(r));
  return {};
}

TSis_Amiga::TSis_Amiga(TDisco& Dsk, TVolumen V) : TSistema(Dsk, std::move(V)) {
  Vol = Vol.EnSectoresDe(9);
  // The upper limit lets the count fit the 32-bit block numbers used from here on; the lower one
  // keeps Bloques_ - kReservados from wrapping below zero.
  if (Vol.Sectores() < 4 || Vol.Sectores() > 0x7FFFFFFF)
    Corrupto(Formato("%d bloques", Vol.Sectores()));
  Bloques_ = uint32_t(Vol.Sectores());
  Raiz_ = BloqueRaiz(Bloques_);
  Visto_.assign(Bloques_, false);
  TBloque arranque(kBloque);
  LeeSectores(0, 1, arranque);
  // Values above 5 must be refused before anything uses Flags: LeerProps takes it as the index of
  // a table of six names.
  Flags = arranque[3];
  if (arranque[0] != 'D' || arranque[1] != 'O' || arranque[2] != 'S' || Flags > 5)
    throw ESistema(T("No es un disco Amiga") + " (DOS)");
  Variante = amiga::Variante(Flags);
  // Writes are not made here; the directory caches of DOS\4 and DOS\5 would need them too.
  LeeArbol();
}

// The two boot blocks are refused along with numbers past the end, so a null pointer followed by
// mistake ends here as an error. Pos is where the block keeps its checksum: 20 in most blocks, 0
// in bitmap blocks, negative for a block that is read unchecked.
TSis_Amiga::TBloque TSis_Amiga::Bloque(uint32_t N, const char* Que, int Pos) {
  if (N < kReservados || N >= Bloques_)
    Corrupto(Formato("%s: bloque %d fuera del volumen", Que, int64_t(N)));
  TBloque b(kBloque);
  LeeSectores(N, 1, b);
  if (Pos >= 0 && Suma(b, Pos) != Long(b, Pos))
    throw ESistema(
        Formato(T("Amiga: el bloque %d (%s) tiene la suma de control mal"), int64_t(N), T(Que)));
  return b;
}

// A header holds its own block number, so a pointer to some other kind of block is caught here.
// The root's secondary type is not in the list: the root has to be read with Bloque.
TSis_Amiga::TBloque TSis_Amiga::Cabecera(uint32_t N) {
  TBloque b = Bloque(N, "cabecera");
  const int32_t st = int32_t(Long(b, oSubtipo));
  if (Long(b, oTipo) != tCabecera || Long(b, oClave) != N ||
      (st != stDir && st != stFichero && st != stEnlaceBlando && st != stEnlaceDir &&
       st != stEnlaceFichero))
    Corrupto(Formato("el bloque %d no es una cabecera", int64_t(N)));
  return b;
}

void TSis_Amiga::LeeArbol() {
  TBloque r = Bloque(Raiz_, "raíz");
  if (Long(r, oTipo) != tCabecera || int32_t(Long(r, oSubtipo)) != stRaiz)
    Corrupto(Formato("el bloque %d no es la raíz", int64_t(Raiz_)));
  // LeeDirectorio walks exactly 72 slots and Hash reduces names modulo 72, so no other table size
  // can be read.
  if (Long(r, 12) != kHash) Corrupto(Formato("tabla de %d entradas", int64_t(Long(r, 12))));
  NombreVol_ = Cadena(r, oNombre, kMaxNombre);
  Modificado_ =
      Momento(Long(r, oFechaVolumen), Long(r, oFechaVolumen + 4), Long(r, oFechaVolumen + 8));
  Creado_ =
      Momento(Long(r, oFechaCreacion), Long(r, oFechaCreacion + 4), Long(r, oFechaCreacion + 8));
  // Any other value leaves the volume readable, but PreparaEscritura then refuses to write on it.
  MapaValido_ = Long(r, oBandMapa) == 0xFFFFFFFF;
  for (int i = 0; i < kMapasRaiz; ++i)
    if (const uint32_t m = Long(r, oMapas + 4 * i)) Mapas_.push_back(m);
  // Volumes past 25 x 4064 blocks continue the list in extension blocks of 127 pointers
  // and a link; the chain is bounded by the blocks a bitmap can need.
  const size_t necesarios =
      (Bloques_ - kReservados + 32 * kPalabrasMapa - 1) / (32 * kPalabrasMapa);
  // A volume of 1760 blocks has 1758 to map and needs one bitmap block, so once the root has given
  // it this loop does not run.
  for (uint32_t e = Long(r, oMapaExt); e && Mapas_.size() < necesarios;) {
    // 127 pointers and the link fill all 512 bytes, which leaves no place for a checksum: hence
    // the -1.
    TBloque x = Bloque(e, "extensión del mapa", -1);
    for (int i = 0; i < kPalabrasMapa && Mapas_.size() < necesarios; ++i)
      if (const uint32_t m = Long(x, 4 * i)) Mapas_.push_back(m);
    e = Long(x, 4 * kPalabrasMapa);
  }

  auto cb = std::make_unique<TCBArch>(Raiz_);
  // Taken before the pointer is moved away; moving a unique_ptr leaves the object where it is, so
  // the reference stays good.
  TCBArch& c = *cb;
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(cb));
  c.Archivo = Raiz.get();
  c.Subtipo = stRaiz;
  Raiz->Nombre = NombreVol_;
  Raiz->Momento = Momento(Long(r, oFecha), Long(r, oFecha + 4), Long(r, oFecha + 8));
  Raiz->Long = -1;
  // An entry that points back at the root is refused from now on, and PreparaEscritura never
  // offers this block as free.
  Visto_[Raiz_] = true;
  // Directories wait on a list, not on the call stack; every header block enters the
  // tree once, so chains and tables that point back cannot loop.
  std::vector<TArchivo*> pendientes;
  LeeDirectorio(*Raiz, r, pendientes);
  while (!pendientes.empty()) {
    TArchivo* d = pendientes.back();
    pendientes.pop_back();
    LeeDirectorio(*d, Cabecera(d->Datos<TCBArch>().Bloque), pendientes);
  }
  // A hard link names its target by block; shown as the target's path, never entered.
  for (TCBArch* e : Enlaces_) {
    // Done after the whole walk because a link may be read before its target. When the target is
    // not in the tree, Destino keeps the block number as text.
    auto it = PorBloque_.find(e->Real);
    if (it != PorBloque_.end()) {
      e->Destino = '/';
      e->Destino += it->second->Ruta();
    }
  }
  PorBloque_.clear();
  Enlaces_.clear();
}

// Entries are created in slot order and, within a slot, in chain order. Coloca puts new entries in
// that same order, so the two must change together.
void TSis_Amiga::LeeDirectorio(TArchivo& Dir, const TBloque& B,
                               std::vector<TArchivo*>& Pendientes) {
  const uint32_t yo = Dir.Datos<TCBArch>().Bloque;
  for (int i = 0; i < kHash; ++i) {
    for (uint32_t n = Long(B, oTabla + 4 * i); n != 0;) {
      if (n >= Bloques_ || n < kReservados)
        Corrupto(Formato("\"%s\": bloque %d fuera del volumen", Dir.Ruta(), int64_t(n)));
      if (Visto_[n])
        Corrupto(Formato("\"%s\": el bloque %d ya está en el árbol", Dir.Ruta(), int64_t(n)));
      Visto_[n] = true;
      if (++Hojas_ > kMaxHojas) Corrupto("demasiadas entradas");
      TBloque h = Cabecera(n);
      // A header names its directory; one that hangs from the wrong chain is refused here.
      if (Long(h, oPadre) != yo)
        Corrupto(Formato("el bloque %d no es de \"%s\"", int64_t(n), Dir.Ruta()));
      const int32_t st = int32_t(Long(h, oSubtipo));
      auto cb = std::make_unique<TCBArch>(n);
      TCBArch& c = *cb;
      c.Subtipo = st;
      c.Proteccion = Long(h, oProteccion);
      c.Comentario = Cadena(h, oComentario, kMaxComentario);
      TArchivo* a;
      if (st == stDir)
        a = &TArchivo::Create<TAr_Dir>(*this, Dir, std::move(cb));
      else if (st == stFichero)
        a = &TArchivo::Create<TAr_Fichero>(*this, Dir, std::move(cb));
      else
        a = &TArchivo::Create<TAr_Otro>(*this, Dir, std::move(cb));
      c.Archivo = a;
      a->Nombre = Cadena(h, oNombre, kMaxNombre);
      a->Momento = Momento(Long(h, oFecha), Long(h, oFecha + 4), Long(h, oFecha + 8));
      // Bit 2 set denies writing, while bit 4 set means archived. ActualizaArchivo turns both
      // attributes back into these bits.
      if (c.Proteccion & 0x04) a->Atributos |= atRO;  // not writable
      if (c.Proteccion & 0x10) a->Atributos |= atArc;
      if (st == stFichero) a->Long = Long(h, oLargo);
      if (st == stDir) {
        a->Long = -1;
        Pendientes.push_back(a);
      }
      if (st == stEnlaceBlando) {
        // The path fills the block from the hash table's place up to the protection.
        const auto t = std::span<const uint8_t>(h).subspan(oTabla, oBandMapa - oTabla);
        // The path ends at the first zero or after 288 bytes (24 to 311), and each byte is one
        // Latin-1 character.
        size_t l = 0;
        while (l < t.size() && t[l]) ++l;
        for (size_t k = 0; k < l; ++k) cod::PonUtf8(c.Destino, char32_t(t[k]));
      } else if (st == stEnlaceDir || st == stEnlaceFichero) {
        Enlaces_.push_back(&c);
        c.Real = Long(h, oReal);
        // A provisional text, replaced by the path in LeeArbol if the target turns up.
        c.Destino = Formato(T("bloque %d"), int64_t(c.Real));
      }
      PorBloque_[n] = a;
      n = Long(h, oSigHash);
    }
  }
}
