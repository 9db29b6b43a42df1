/*
 * Recognises a QubIDE volume, loads its block map and builds the whole file tree in memory on
 * opening. The constructor reads the header, sizes and reads the map, indexes it by owner, and
 * Construye then walks the directories from the root down. LeeBloques and EscribeS exchange the
 * bytes of each 16-bit word when Intercambia_ is set, so Mapa is held in QL byte order.
 * Intercambia_ and LibreEstricto_ therefore have to be set before the first read or free test.
 */
#include "filesystems/qubide/qubide.h"

#include <algorithm>
#include <cstring>

#include "core/edicion.h"
#include "core/lector.h"
#include "core/opciones.h"

const CSistema TSis_QubIDE::Clase = ClaseSistema<TSis_QubIDE>("TSis_QubIDE");

bool EmpiezaSinCasoQL(const std::string& S, const std::string& P) {
  auto up = [](uint8_t c) {
    if (c >= 'a' && c <= 'z') return uint8_t(c - 32);
    // Accented letters sit 32 above their capitals, so 0xE9 folds to 0xC9. 0xF7 is the division
    // sign and 0xFF has its capital elsewhere, so both stay as they are.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return uint8_t(c - 32);
    return c;
  };
  if (S.size() < P.size()) return false;
  for (size_t i = 0; i < P.size(); ++i)
    if (up(uint8_t(S[i])) != up(uint8_t(P[i]))) return false;
  return true;
}

namespace {
constexpr uint32_t kSector = 512;
constexpr int kMaxNivel = 256;  // directory depth shown
}  // namespace

std::string TSis_QubIDE::Motivo(TDisco&, const TVolumen& V) {
  // The QL editions reach QubIDE volumes only through their partition scheme.
  if (!Edicion().QubIDESinEsquema) return "only through the QL scheme in this edition";
  if (V.LSector() != 9) return "sectors of " + std::to_string(V.LongSector()) + " bytes";
  std::vector<uint8_t> s(kSector, 0);
  if (!V.LeeSiExiste(0, 1, s)) return "sector 0 unreadable";
  // This read is raw, without the word exchange, so the mark "QLW1" appears here as "LQ1W"; a
  // volume in QL byte order does not pass this test.
  if (std::memcmp(s.data(), "LQ1W", 4) != 0) return "no \"LQ1W\" at 0";
  return {};
}

void TSis_QubIDE::LeeBloques(int64_t N, int32_t C, std::span<uint8_t> B) {
  LeeSectores(N, C, B);
  if (Intercambia_) lec::Intercambia16(B.first(size_t(C) * kSector));
}

void TSis_QubIDE::EscribeS(int64_t N, int32_t C, std::span<const uint8_t> B) {
  if (!Intercambia_) return EscribeSectores(N, C, B);
  std::vector<uint8_t> c(B.begin(), B.begin() + long(size_t(C) * kSector));
  lec::Intercambia16(c);
  EscribeSectores(N, C, c);
}

TSis_QubIDE::TSis_QubIDE(TDisco& Dsk, TVolumen V) : TSis_QDOS(Dsk, std::move(V)) {
  Intercambia_ = Edicion().QubIDESinEsquema;
  LibreEstricto_ = Edicion().QubIDELibreEstricto;
  Mapa.assign(kSector, 0);
  // One sector is enough for the header fields; how much map to read depends on the block count
  // found there.
  LeeBloques(0, 1, Mapa);
  if (Edicion().QLProtegeEscritura && (Mapa[38] & 0x80)) Disco.Hard->QuitaEscritura();
  const lec::TLector<> cab(Mapa, "QubIDE");
  NBLibres = cab.Be16(20);
  NBTotal = cab.Be16(24);
  NSecBlk = cab.Be16(32);
  const uint32_t bloquesMapa = cab.Be16(48);
  if (NSecBlk < 1 || NSecBlk > 128)
    throw ESistema(Formato(T("QubIDE: tamaño de bloque no válido (%d sectores)"), NSecBlk));
  // 256 bytes of header and 4 for each block: 1000 blocks need 4256 bytes, which SecMapa_ below
  // rounds up to 9 sectors.
  const uint64_t necesario = 256 + 4 * uint64_t(NBTotal);
  if (uint64_t(bloquesMapa) * TamBloque() < necesario)
    throw ESistema(T("QubIDE: el mapa de bloques no cabe en su área"));
  // Only the sectors that hold map entries are kept: the rest of the area is never
  // changed, so writing these back is writing the area back.
  SecMapa_ = uint32_t((necesario + kSector - 1) / kSector);
  if (SecMapa_ > SectoresMedio())
    throw ESistema(T("QubIDE: el mapa de bloques no cabe en el disco"));
  Mapa.assign(size_t(SecMapa_) * kSector, 0);
  LeeBloques(0, int32_t(SecMapa_), Mapa);

  const lec::TLector<> mapa(Mapa, "QubIDE");
  const qdos::TIndice ind(NBTotal, [&](int b, uint32_t& f, uint32_t& i) {
    if (Libre(mapa, b)) return false;
    f = EntradaMapa(mapa, b, 0);
    i = EntradaMapa(mapa, b, 1);
    return true;
  });
  std::vector<bool> vistos(65536, false);
  Construye(nullptr, nullptr, 0, 0, vistos, ind);
  CompruebaAlAbrir();
}

uint16_t TSis_QubIDE::EntradaMapa(const lec::TLector<>& M, int B, int Campo) {
  return M.Be16(256 + 4 * uint64_t(B) + 2 * uint64_t(Campo));
}
uint16_t TSis_QubIDE::EntradaMapa(int B, int Campo) const {
  return EntradaMapa(lec::TLector<>(Mapa, "QubIDE"), B, Campo);
}

// An owner word from 0xFF00 up marks a free block, so 0xFE00, which CreaVolumen gives the map's
// own blocks, counts as used. In strict mode 0xFF00 with index 3 is not free.
bool TSis_QubIDE::Libre(const lec::TLector<>& M, int B) const {
  const bool ff = EntradaMapa(M, B, 0) >> 8 == 0xFF;
  if (LibreEstricto_) return ff && EntradaMapa(M, B, 1) == 0;
  return ff;
}
bool TSis_QubIDE::Libre(int B) const { return Libre(lec::TLector<>(Mapa, "QubIDE"), B); }

int TSis_QubIDE::CuentaLibres() const {
  int n = 0;
  for (int b = 0; b < NBTotal; ++b) n += Libre(b);
  return n;
}

TSis_QubIDE::TCBArch& TSis_QubIDE::Datos(const TArchivo& A) const {
  return DatosDe<TCBArch>(A, "QubIDE: la entrada no es de este sistema");
}

// Creates the node for E, or the root when E is null, and for a directory calls itself on its used
// slots. Vistos is shared by the whole walk.
void TSis_QubIDE::Construye(const TEntrada* E, TArchivo* Padre, int N, int Nivel,
                            std::vector<bool>& Vistos, const qdos::TIndice& Ind) {
  const bool dir = !E || E->EsDir();
  auto cb = std::make_unique<TCBArch>();
  // The reference stays valid after cb is moved into the node: the move hands over the pointer and
  // leaves the object in place.
  TCBArch& c = *cb;
  c.Numero = E ? E->NFich() : 0;
  c.NEntrada = N;
  if (E) c.Entrada = *E;
  Ind.Llena(c, SectoresMedio() / NSecBlk);
  TArchivo* a;
  if (!Padre) {
    Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(cb));
    a = Raiz.get();
  } else if (dir) {
    a = &TArchivo::Create<TAr_Dir>(*this, *Padre, std::move(cb));
  } else {
    a = &TArchivo::Create<TAr_Fichero>(*this, *Padre, std::move(cb));
  }
  c.Archivo = a;
  if (E) a->Nombre = qdos::Cp1252AUtf8(E->Chrs());
  a->Long = dir ? -1 : int64_t(E->Largo());
  if (!dir) return;

  // This is what ends a loop in the tree. The root has number 0, so a directory entry numbered 0
  // stops here as well.
  if (Vistos[size_t(c.Numero)] || Nivel >= kMaxNivel) {
    c.Repetido = true;
    Registra(Formato(Nivel >= kMaxNivel
                         ? T("QubIDE: el directorio \"%s\" está a demasiada profundidad")
                         : T("QubIDE: el directorio \"%s\" aparece más de una vez en el árbol"),
                     a->Nombre));
    return;
  }
  Vistos[size_t(c.Numero)] = true;
  if (c.Hueco || c.Fuera) {
    Registra(Formato(c.Hueco ? T("El fichero \"%s\" tiene huecos en su lista de bloques")
                             : T("El fichero \"%s\" tiene bloques fuera del disco"),
                     a->Nombre));
    return;
  }
  // The used slots first, so that no read buffer is held while subdirectories are read.
  std::vector<std::pair<int, TEntrada>> hijos;
  // Whole blocks are scanned, not just the recorded length, so used slots beyond that length are
  // shown too.
  const uint64_t bytes = uint64_t(c.Bloques.size()) * TamBloque();
  LeeContenido(c, bytes, [&](uint64_t Off, std::span<uint8_t> D) {
    for (size_t o = 0; o + TEntrada::Tam <= D.size(); o += TEntrada::Tam) {
      const uint64_t k = (Off + o) / TEntrada::Tam;
      TEntrada e(D.subspan(o, TEntrada::Tam));
      // Record 0 is the directory's own header, and a name length of 0 marks a free slot. k counts
      // from the start of the directory: offset 128 in a piece that starts at 512 gives slot 10.
      if (k > 0 && e.LChrs() != 0) hijos.emplace_back(int(k), e);
    }
  });
  for (auto& [k, e] : hijos) Construye(&e, a, k, Nivel + 1, Vistos, Ind);
}

void TSis_QubIDE::LeerProps(TLineas& S) { S.push_back(T("Sistema=QubIDE")); }

void TSis_QubIDE::LeerPropsArchivo(TLineas&, TArchivo& A) { Datos(A); }

std::string TSis_QubIDE::NombreAWin(const TArchivo& A) { return qdos::NombreAWin(A.Nombre); }

std::string TSis_QubIDE::NombreDeWin(const std::string& Nombre) {
  return qdos::NombreDeWin(Nombre);
}
