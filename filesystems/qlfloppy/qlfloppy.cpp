/*
 * Opens a QL floppy by reading sector 0, then the block map, then the directory, and creates one
 * entry under the root for each directory record in use. The order matters: sector 0 holds the
 * table that Fisico needs, and every later read goes through LeeBloques and so through that table.
 * File contents are not read here; the inherited LeeArchivo fetches them from the block lists
 * stored in each entry.
 */
#include "filesystems/qlfloppy/qlfloppy.h"

#include <algorithm>
#include <cstring>

#include "core/edicion.h"
#include "core/lector.h"
#include "core/opciones.h"

const CSistema TSis_QLDisco::Clase = ClaseSistema<TSis_QLDisco>("TSis_QLDisco");

namespace {
constexpr uint32_t kSector = 512;
constexpr int kMaxSecCil = 57;  // Logi (offset 40) must lie inside the 97-byte record
}  // namespace

std::string TSis_QLDisco::Motivo(TDisco&, const TVolumen& V) {
  // LSector is the base-2 logarithm of the sector size, so 9 means 512 bytes.
  if (V.LSector() != 9) return "sectors of " + std::to_string(V.LongSector()) + " bytes";
  std::vector<uint8_t> s(kSector, 0);
  if (!V.LeeSiExiste(0, 1, s)) return "sector 0 unreadable";
  if (std::memcmp(s.data(), "QL5A", 4) == 0 || std::memcmp(s.data(), "QL5B", 4) == 0) return {};
  return "no \"QL5A\" or \"QL5B\" at 0";
}

int64_t TSis_QLDisco::BloquesMedio() const {
  // A cylinder is inside when its last physical sector is, whichever side its sectors
  // are on.
  const int64_t porCil = Fija_ ? 18 : NSecCil, porPista = Fija_ ? 9 : NSecPis;
  const int64_t medio = SectoresMedio();
  // For 1440 sectors and 9 per track this is (1440 - 18) / 18 + 1 = 80 cylinders, or 480 blocks of
  // 3 sectors.
  const int64_t cil = medio >= 2 * porPista ? (medio - 2 * porPista) / porCil + 1 : 0;
  return cil * porCil / NSecBlk;
}

int64_t TSis_QLDisco::Fisico(int64_t A) const {
  if (Fija_) {
    const int64_t cyl = A / 18;
    const uint8_t L = ID0[40 + size_t(A % 18)];
    const int64_t lado = (L & 0x80) ? 1 : 0;
    // Bit 7 of the table entry picks the side and the low bits the sector, rotated by the skew of
    // each cylinder. With entry 3 at 0x80 and a skew of 5, logical sector 21 lies in cylinder 1,
    // side 1: (2 + 1) * 9 + 5 = 32.
    return (2 * cyl + lado) * 9 + ((L & 127) + cyl * SecOffs) % 9;
  }
  const int64_t cyl = A / NSecCil;
  const uint8_t L = ID0[40 + size_t(A % NSecCil)];
  const int64_t lado = (L & 0x80) ? 1 : 0;
  return cyl * NSecCil + lado * NSecPis + ((L & 127) + cyl * SecOffs) % NSecPis;
}

void TSis_QLDisco::LeeBloques(int64_t A, int32_t C, std::span<uint8_t> B) {
  for (int32_t i = 0; i < C;) {
    const int64_t f = Fisico(A + i);
    int32_t j = i + 1;
    while (j < C && Fisico(A + j) == f + (j - i)) ++j;
    LeeSectores(f, j - i, B.subspan(size_t(i) * kSector, size_t(j - i) * kSector));
    i = j;
  }
}

TSis_QLDisco::TSis_QLDisco(TDisco& Dsk, TVolumen V) : TSis_QDOS(Dsk, std::move(V)) {
  Fija_ = Edicion().QLDiscoGeometriaFija;
  CabEnDirectorio_ = true;
  std::vector<uint8_t> s(kSector, 0);
  // Read by physical number, since LeeBloques cannot translate until ID0 is filled.
  LeeSectores(0, 1, s);
  std::memcpy(ID0.data(), s.data(), ID0.size());
  const lec::TLector<> cab(s, "Disco QL");
  NB_Mapa = cab.U8(3) == 'A' ? 1 : 2;
  NSecBlk = cab.Be16(32);
  NSecPis = cab.Be16(26);
  NSecCil = cab.Be16(28);
  NPistas = cab.Be16(30);
  SecOffs = cab.Be16(38);
  // NSecBlk divides just below and in BloquesMedio; the other two divide in Fisico only when the
  // geometry is not fixed.
  if (NSecBlk == 0 || (!Fija_ && (NSecPis == 0 || NSecCil == 0)))
    throw ESistema(T("División por cero"));
  if (!Fija_ && NSecCil > kMaxSecCil)
    throw ESistema(Formato(T("Disco QL: demasiados sectores por cilindro (%d)"), NSecCil));
  NB_Libres = cab.Be16(20) / NSecBlk;
  NB_Total = cab.Be16(24) / NSecBlk;
  // A 96-byte header plus 3 bytes per block: 480 blocks need 1536 bytes, exactly one block of 3
  // sectors.
  const uint64_t necesario = 96 + 3 * uint64_t(NB_Total);
  if (uint64_t(NB_Mapa) * NSecBlk * kSector < necesario)
    throw ESistema(T("Disco QL: el mapa de bloques no cabe en su área"));
  const uint32_t sec = uint32_t((necesario + kSector - 1) / kSector);
  Mapa.assign(size_t(sec) * kSector, 0);
  LeeBloques(0, int32_t(sec), Mapa);

  const lec::TLector<> mapa(Mapa, "Disco QL");
  const qdos::TIndice ind(NB_Total, [&](int b, uint32_t& f, uint32_t& i) {
    const auto m = mapa.Trozo(96 + 3 * uint64_t(b), 3);
    // Two 12-bit numbers share the middle byte: 01 20 05 gives file 0x012 and index 5.
    f = (uint32_t(m[0]) << 4) | (m[1] >> 4);
    i = (uint32_t(m[1] & 15) << 8) | m[2];
    return true;
  });
  const int64_t enMedio = BloquesMedio();
  auto hazCB = [&](int Num) {
    auto cb = std::make_unique<TCBArch>();
    cb->Numero = Num;
    ind.Llena(*cb, enMedio);
    return cb;
  };

  auto raiz = hazCB(0);
  // The reference outlives the move below, because only the pointer changes hands and not the
  // object.
  TCBArch& rc = *raiz;
  Raiz = TArchivo::CreateRaiz<TAr_Dir>(*this, std::move(raiz));
  rc.Archivo = Raiz.get();
  Raiz->Long = -1;

  const uint64_t B = uint64_t(NSecBlk) * kSector;
  const uint64_t usec = cab.Be16(34), ubyt = cab.Be16(36);
  // The directory's end, as a count of whole sectors (blocks when the geometry is fixed) plus
  // bytes: 3 sectors and 128 bytes make 1664 / 64 = 26 records.
  uint64_t registros = (usec * (Fija_ ? uint64_t(NSecBlk) : 1) * kSector + ubyt) / TEntrada::Tam;
  // Never more than the directory's blocks hold, nor than the medium holds.
  registros = std::min(registros, uint64_t(rc.Bloques.size()) * B / TEntrada::Tam);
  const uint64_t medio = Disco.Hard->NSects() > 0 ? uint64_t(Disco.Hard->NSects()) * kSector : 0;
  registros = std::min(registros, medio / TEntrada::Tam);
  std::vector<std::pair<int, TEntrada>> usados;
  // Record 0 is the directory's own, so a single record means no files. A root list with a gap
  // makes LeeContenido throw, and the volume does not open.
  if (registros > 1) {
    LeeContenido(rc, registros * TEntrada::Tam, [&](uint64_t Off, std::span<uint8_t> D) {
      for (size_t o = 0; o + TEntrada::Tam <= D.size(); o += TEntrada::Tam) {
        // The position in the directory is the file's number in the map, so skipped records still
        // count.
        const uint64_t k = (Off + o) / TEntrada::Tam;
        TEntrada e(D.subspan(o, TEntrada::Tam));
        const uint16_t l = e.LChrs();
        if (k == 0 || l == 0 || (Fija_ && l == 0xF6F6)) continue;
        usados.emplace_back(int(k), e);
      }
    });
  }
  for (auto& [k, e] : usados) {
    auto cb = hazCB(k);
    TCBArch& c = *cb;
    TArchivo& a = TArchivo::Create<TAr_Fichero>(*this, *Raiz, std::move(cb));
    c.Archivo = &a;
    c.Entrada = e;
    // Taken from the record unchecked against the block list; LeeContenido refuses a length the
    // blocks cannot cover.
    a.Long = e.Largo();
    a.Nombre = qdos::Cp1252AUtf8(e.Chrs());
  }
}

void TSis_QLDisco::LeerProps(TLineas& S) { S.push_back(T("Sistema=Disco QL")); }
void TSis_QLDisco::LeerPropsArchivo(TLineas&, TArchivo& A) {
  // Called only for its check, which throws when the entry belongs to another file system.
  DatosDe(A, "Disco QL: la entrada no es de este sistema");
}
std::string TSis_QLDisco::NombreAWin(const TArchivo& A) { return qdos::NombreAWin(A.Nombre); }
