/*
 * Finds the Amiga rigid disk block, follows its chain of partition blocks and makes a volume from
 * each. The probe and the constructor share one search, so both settle on the lowest-numbered
 * valid block. A missing RDSK block or another block size throws, while a broken link or an
 * invalid PART block is logged and ends the chain, keeping the partitions already found.
 */
#include "schemes/rdb.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/lector.h"
#include "core/sistema_no.h"
#include "filesystems/amiga/amiga.h"

const CDisco TPart_RDB::Clase = ClaseDisco<TPart_RDB>("TPart_RDB");

namespace {

constexpr size_t kBloque = 512;
constexpr uint32_t kFin = 0xFFFFFFFF;  // the end of a block chain

// A block of the table with the given identifier and a checksum that sums its first
// SummedLongs longs to zero.
bool Valido(std::span<const uint8_t> B, const char* Id) {
  if (B[0] != Id[0] || B[1] != Id[1] || B[2] != Id[2] || B[3] != Id[3]) return false;
  const uint32_t n = lec::Be32(&B[4]);
  // The count comes from the disk: the upper bound, 128 longs, keeps the sum inside the 512-byte
  // buffer.
  if (n < 3 || n > kBloque / 4) return false;
  uint32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) s += lec::Be32(&B[4 * i]);
  return s == 0;
}

int BuscaRDSK(const TVolumen& V) {
  std::vector<uint8_t> b(kBloque);
  for (int i = 0; i < TPart_RDB::kBuscar; ++i)
    if (V.LeeSiExiste(i, 1, b) && Valido(b, "RDSK")) return i;
  return -1;
}

}  // namespace

std::string TPart_RDB::Motivo(TImagen& H) {
  if (H.LSector() < 9) return "sectors under 512 bytes";
  if (BuscaRDSK(TVolumen(H).EnSectoresDe(9)) < 0)
    return "no \"RDSK\" block with a good checksum in blocks 0 to 15";
  return {};
}

TVolumen TPart_RDB::Entero() const { return TVolumen(*Hard).EnSectoresDe(9); }

TPart_RDB::TPart_RDB(std::unique_ptr<TImagen> H) : TEsquemaSectores(std::move(H)) {
  const TVolumen disco = Entero();
  BloqueRDSK = BuscaRDSK(disco);
  if (BloqueRDSK < 0) throw EDisco(T("RDB dañado") + " (RDSK)");
  std::vector<uint8_t> b(kBloque);
  disco.Lee(BloqueRDSK, 1, b);
  if (lec::Be32(&b[16]) != kBloque)
    throw EDisco(T("RDB dañado") + Formato(" (bloques de %d bytes)", int64_t(lec::Be32(&b[16]))));
  // One flag per block of the disk, so its size also bounds the links.
  std::vector<bool> visto(size_t(std::max<int64_t>(disco.Sectores(), 0)), false);
  int numero = 0;
  // Byte 28 of the RDSK block gives the first link; after that b holds a PART block, whose byte 16
  // gives the next. The continue below takes this step too, so the body must leave b intact.
  for (uint32_t p = lec::Be32(&b[28]); p != kFin; p = lec::Be32(&b[16])) {
    // The chain is bounded by the disk and by a visited set.
    if (p >= visto.size() || visto[p] || numero == kMaxParticiones) {
      Registra(Formato(T("RDB: la cadena de particiones se corta en el bloque %d"), int64_t(p)));
      break;
    }
    visto[p] = true;
    disco.Lee(p, 1, b);
    if (!Valido(b, "PART")) {
      Registra(Formato(T("RDB: el bloque %d no es una partición válida"), int64_t(p)));
      break;
    }
    // Counted before the geometry check, so an unsupported partition keeps its number and later
    // ones do not shift.
    ++numero;
    // The environment: longs per block, heads, blocks per track, low and high cylinder.
    const uint32_t largos = lec::Be32(&b[132]), caras = lec::Be32(&b[140]),
                   porPista = lec::Be32(&b[148]), bajo = lec::Be32(&b[164]),
                   alto = lec::Be32(&b[168]), tipo = lec::Be32(&b[192]);
    const uint64_t porCil = uint64_t(caras) * porPista;
    if (largos * 4 != kBloque || porCil == 0 || alto < bajo) {
      const std::string m =
          Formato(T("geometría no soportada (bloques de %d bytes, cilindros %d a %d)"),
                  int64_t(largos) * 4, int64_t(bajo), int64_t(alto));
      TVolumen v = disco.Tramo(0, 0);
      v.Numero = numero;
      Particiones.push_back(std::make_unique<TSis_No>(*this, std::move(v), m));
      continue;
    }
    // With 2 heads and 11 blocks per track a cylinder is 22 blocks; cylinders 2 to 79 start at
    // block 44 and span 1716.
    const uint64_t ini = bajo * porCil, largo = (uint64_t(alto) - bajo + 1) * porCil;
    // The clamp keeps the byte offset of either value within int64_t.
    TVolumen v = disco.Tramo(int64_t(std::min<uint64_t>(ini, INT64_MAX / kBloque)),
                             int64_t(std::min<uint64_t>(largo, INT64_MAX / kBloque)));
    v.Numero = numero;
    char t[16];
    // The low byte is the variant: 0x444F5301 is shown as DOS\1. Variants above 5 pass null
    // instead of a class.
    const bool dos = (tipo >> 8) == 0x444F53;  // "DOS"
    std::snprintf(t, sizeof t, dos ? "DOS\\%u" : "0x%08X", dos ? tipo & 0xFF : tipo);
    v.Tipo = t;
    AnadeTramo(std::move(v), dos && (tipo & 0xFF) <= 5 ? &TSis_Amiga::Clase : nullptr);
  }
  if (Particiones.empty()) AnadeParticion(TSis_No::Clase, disco);
}

void TPart_RDB::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back(T("Esquema=RDB"));
  S.push_back(Formato(T("Bloque RDSK=%d"), int64_t(BloqueRDSK)));
}
