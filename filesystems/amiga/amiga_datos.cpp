// File contents, properties and free space of the Amiga file systems.
#include <algorithm>

#include "core/calendario.h"
#include "core/transferencia.h"
#include "filesystems/amiga/amiga.h"

using namespace amiga;

// Gives the block data attached to an entry and throws if the entry belongs to another file
// system, so callers need no check of their own.
TSis_Amiga::TCBArch& TSis_Amiga::Datos(const TArchivo& A) const {
  auto* c = dynamic_cast<TCBArch*>(A.CallBack());
  if (!c || &A.Sistema() != this) throw ESistema("Amiga: la entrada no es de este sistema");
  return *c;
}

// Walks the header and its extension blocks until the length is covered. 1000 bytes take two
// blocks of 512 in the fast file system but three of 488 in the old one.
std::vector<uint32_t> TSis_Amiga::BloquesDatos(const TArchivo& A, uint32_t Cab, uint64_t Largo) {
  const uint64_t porBloque = Variante.Rapido ? kBloque : kDatosOFS;
  const uint64_t hacen = (Largo + porBloque - 1) / porBloque;
  // The length comes from the disk; checking it first keeps a damaged one from reserving a huge
  // list.
  if (hacen > Bloques_)
    throw ESistema(Formato(T("Amiga: \"%s\" es más largo que el volumen"), A.Ruta()));
  std::vector<uint32_t> r;
  r.reserve(size_t(hacen));
  TBloque b = Cabecera(Cab);
  // Each block lists up to 72 pointers from its end backwards; extension blocks go on.
  // The chain is as long as the file needs and no longer.
  for (uint64_t bloques = 0;; ++bloques) {
    const uint32_t cuenta = Long(b, oCuenta);
    // A larger count would take the index below before the start of the table.
    if (cuenta > kHash)
      Corrupto(Formato("bloque %d: %d punteros", int64_t(Long(b, oClave)), cuenta));
    // The first pointer is in slot 71, at byte 308, and the following ones go down towards byte
    // 24.
    for (uint32_t i = 0; i < cuenta && r.size() < hacen; ++i)
      r.push_back(Long(b, oTabla + 4 * (kHash - 1 - int(i))));
    if (r.size() >= hacen) break;
    const uint32_t e = Long(b, oExtension);
    // The limit on rounds ends a chain that loops through blocks with few or no pointers: for 100
    // data blocks it is 100 / 72 + 1 = 2.
    if (e == 0 || bloques > hacen / kHash + 1)
      throw ESistema(Formato(T("Amiga: \"%s\" es más largo que sus bloques"), A.Ruta()));
    b = Bloque(e, "extensión");
    // An extension must name itself and this file's header, so a link into another file's chain is
    // caught.
    if (Long(b, oTipo) != tLista || Long(b, oClave) != e || Long(b, oPadre) != Cab)
      Corrupto(Formato("el bloque %d no es una extensión de \"%s\"", int64_t(e), A.Ruta()));
  }
  // The fast file system's data blocks are read without going through Bloque, so their bounds have
  // to be checked here.
  for (uint32_t n : r)
    if (n < kReservados || n >= Bloques_)
      throw ESistema(
          Formato(T("Amiga: \"%s\" tiene el bloque %d fuera del volumen"), A.Ruta(), int64_t(n)));
  return r;
}

// Up to 72 data blocks need no extension block, 73 to 144 need one and 145 need two. Links beyond
// that are not followed.
std::vector<uint32_t> TSis_Amiga::Extensiones(uint32_t Cab, size_t Datos) {
  std::vector<uint32_t> r;
  uint32_t e = Long(Cabecera(Cab), oExtension);
  for (size_t k = 0; e && Datos > kHash * (k + 1); ++k) {
    r.push_back(e);
    e = Long(Bloque(e, "extensión"), oExtension);
  }
  return r;
}

// Links, directories and empty files write nothing to St.
void TSis_Amiga::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  TCBArch& c = Datos(A);
  if (c.Subtipo != stFichero || A.Long <= 0) return;
  uint64_t quedan = uint64_t(A.Long);
  const std::vector<uint32_t> bl = BloquesDatos(A, c.Bloque, quedan);
  TBloque b;
  if (Variante.Rapido) {
    // Runs of consecutive blocks are read at once.
    for (size_t i = 0; i < bl.size() && quedan > 0;) {
      // A run stops at 256 blocks, which bounds the buffer to 128 KB. What the last block holds
      // past the file's end is cut off by quedan.
      size_t j = i + 1;
      while (j < bl.size() && bl[j] == bl[j - 1] + 1 && j - i < 256) ++j;
      b.assign((j - i) * kBloque, 0);
      LeeSectores(bl[i], int32_t(j - i), b);
      const size_t dar = size_t(std::min<uint64_t>(b.size(), quedan));
      St.Write(std::span<const uint8_t>(b).first(dar));
      quedan -= dar;
      i = j;
    }
    return;
  }
  // Each OFS data block says whose it is, its place and its bytes.
  for (size_t i = 0; i < bl.size() && quedan > 0; ++i) {
    b = Bloque(bl[i], "datos");
    const uint32_t lleva = Long(b, 12);
    // Places count from 1. A block may carry less than 488 bytes only if it completes the file:
    // 1000 bytes are 488, 488 and 24.
    if (Long(b, oTipo) != tDatos || Long(b, oClave) != c.Bloque || Long(b, oCuenta) != i + 1 ||
        lleva > kDatosOFS || (lleva < kDatosOFS && lleva < quedan))
      throw ESistema(Formato(T("Amiga: el bloque %d no es el bloque de datos %d de \"%s\""),
                             int64_t(bl[i]), int64_t(i + 1), A.Ruta()));
    const size_t dar = size_t(std::min<uint64_t>(lleva, quedan));
    St.Write(std::span<const uint8_t>(b).subspan(24, dar));
    quedan -= dar;
  }
}

void TSis_Amiga::LeerProps(TLineas& S) {
  // Indexed by Flags, which the constructor limits to 0 to 5.
  const char* fs[] = {"OFS", "FFS", "OFS INTL", "FFS INTL", "OFS DC", "FFS DC"};
  S.push_back(Formato("Sistema=Amiga %s (DOS\\%d)", fs[Flags], int(Flags)));
  S.push_back(Formato(T("Volumen=%s"), NombreVol_));
  S.push_back(Formato(T("Bloques=%d"), int64_t(Bloques_)));
  S.push_back(Formato(T("Bloque raíz=%d"), int64_t(Raiz_)));
  // Momento gives 0 for a date whose three longs are zero; such a date is left out.
  if (Creado_) S.push_back(T("Creado=") + MomentoATexto(Creado_));
  if (Modificado_) S.push_back(T("Modificado=") + MomentoATexto(Modificado_));
  if (!MapaValido_) S.push_back(T("Mapa de bits=no válido"));
}

void TSis_Amiga::LeerPropsArchivo(TLineas& S, TArchivo& A) {
  const TCBArch& c = Datos(A);
  if (&A == Raiz.get()) return;
  S.push_back(T("Protección=") + Proteccion(c.Proteccion));
  if (!c.Comentario.empty()) S.push_back(T("Comentario=") + c.Comentario);
  S.push_back(Formato(T("Bloque=%d"), int64_t(c.Bloque)));
  if (c.Subtipo == stEnlaceBlando) S.push_back(T("Enlace simbólico=") + c.Destino);
  if (c.Subtipo == stEnlaceDir || c.Subtipo == stEnlaceFichero)
    S.push_back(T("Enlace duro=") + c.Destino);
}

std::string TSis_Amiga::NombreAWin(const TArchivo& A) { return ComponenteSeguro(A.Nombre); }

bool TSis_Amiga::Espacio(uint64_t& Total, uint64_t& Libre) {
  Total = uint64_t(Bloques_) * kBloque;
  // Once a write has loaded the bitmap, the copy in memory is the current one; before that it is
  // read afresh and not kept. A bitmap that cannot be read makes the answer false.
  std::vector<bool> l = Libre_;
  if (l.empty()) try {
      l = LeeMapa();
    } catch (const EModelo&) {
      return false;
    }
  Libre = uint64_t(std::count(l.begin(), l.end(), true)) * kBloque;
  return true;
}
