#include "schemes/mbr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "core/lector.h"
#include "core/sistema_no.h"
#include "filesystems/cpm/cpm.h"
#include "filesystems/exfat/sistema_exfat.h"
#include "filesystems/ext/ext.h"
#include "filesystems/fat/sistema_vfat.h"
#include "filesystems/hfsplus/hfsplus.h"
#include "filesystems/iso9660/iso9660.h"
#include "filesystems/ntfs/sistema_ntfs.h"

const CDisco TPart_MBR::Clase = ClaseDisco<TPart_MBR>("TPart_MBR");

namespace {

constexpr size_t kTabla = 446;   // the four 16-byte entries
constexpr int32_t kLeidos = 34;  // MBR, GPT header and 32 sectors of GPT entries
constexpr uint64_t kSector = 512;

struct TEntrada {
  uint8_t Arranque, Tipo;
  uint32_t Inicio;    // starting LBA
  uint32_t Sectores;  // sector count
};

using TLector = lec::TLector<EDisco>;

// Entry i of the table of a boot record (MBR or EBR).
TEntrada Entrada(const TLector& Sector, int i) {
  TLector e = Sector.Sub(kTabla + 16 * size_t(i), 16);
  TEntrada r{};
  r.Arranque = e.U8();
  e.Salta(3);  // CHS of the first sector
  r.Tipo = e.U8();
  e.Salta(3);  // CHS of the last sector
  r.Inicio = e.Le32();
  r.Sectores = e.Le32();
  return r;
}

TLector Registro(std::span<const uint8_t> Sector) { return TLector(Sector, "Tabla MBR dañada"); }

bool EsExtendida(uint8_t Tipo) { return Tipo == 0x05 || Tipo == 0x0F; }

// The file-system class a type byte names (FAT, NTFS, ext, HFS and CP/M types), built
// directly; the null file system for every other type. A class not in the tree yet
// gives null, and the registry then decides.
const CSistema* ClasePorTipo(uint8_t Tipo, TDisco& D, const TVolumen& V) {
  switch (Tipo) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
      return &TSis_VFAT::Clase;
    case 0x07:
      // NTFS's type, which exFAT volumes carry too: the boot sector tells which.
      return &TSis_ExFAT::ClaseTipo07(D, V);
    case 0x83:
      return &TSis_Ext::Clase;
    case 0xAF:
      // Apple's type for HFS and HFS Plus alike: the volume tells which.
      return &TSis_HFSPlus::ClaseApple(D, V);
    case 0xD8:
    case 0xDB:
      return &TSis_CPM::Clase;
    case 0xEF:  // an EFI system partition is FAT
      return &TSis_VFAT::Clase;
    default:
      return &TSis_No::Clase;
  }
}

}  // namespace

std::string TPart_MBR::Motivo(TImagen& H) {
  // The table is in the first 512 bytes whatever the image's sectors (a hybrid CD image
  // holds one in front of its 2048-byte blocks).
  uint8_t b[kSector] = {};
  if (!TVolumen(H).EnSectoresDe(9).LeeSiExiste(0, 1, b)) return "no sector 0";
  const TLector s = Registro(b);
  if (s.Le16(510) != 0xAA55) return "no 0xAA55 at 510";
  for (int i = 0; i < 4; ++i) {
    const uint8_t a = Entrada(s, i).Arranque;
    if (a != 0x00 && a != 0x80) {
      char h[8];
      std::snprintf(h, sizeof h, "0x%02X", a);
      return "entry " + std::to_string(i + 1) + " boot flag " + h;
    }
  }
  if (Entrada(s, 0).Tipo == 0) return "entry 1 has type 0";
  return {};
}

TVolumen TPart_MBR::Entero() const { return TVolumen(*Hard).EnSectoresDe(9); }

TPart_MBR::TPart_MBR(std::unique_ptr<TImagen> H)
    : TEsquemaSectores(std::move(H)), Disco_(Entero()) {
  // As much of the tables as the disk holds; a short disk leaves the rest zero.
  std::vector<uint8_t> b(kLeidos * kSector);
  Disco_.Lee(0, int32_t(std::clamp<int64_t>(Disco_.Sectores(), 0, kLeidos)), b);

  // A hybrid CD image: an ISO 9660 tree from byte 0 in 2048-byte blocks, and a table of
  // 512-byte partitions in front of it (isohybrid, xorriso, grub-mkrescue). The tree is
  // shown as the partition that starts at 0, whatever that entry's type says.
  Hibrido_ = TSis_ISO::Detecta(*this, Disco_);
  const TLector mbr = Registro(std::span(b).first(kSector));
  if (Entrada(mbr, 0).Tipo == 0xEE && Registro(b).Es(kSector, "EFI PART")) {
    LeeGPT(b);
  } else {
    int64_t extendida = -1;  // when several, the last one
    for (int i = 0; i < 4; ++i) {
      const TEntrada e = Entrada(mbr, i);
      if (EsExtendida(e.Tipo)) extendida = e.Inicio;
      AnadePorTipo(e.Tipo, e.Inicio, e.Sectores, i + 1);
    }
    if (extendida >= 0) LeeLogicas(uint32_t(extendida));
  }
  if (Particiones.empty()) AnadeParticion(TSis_No::Clase, Disco_);
}

void TPart_MBR::AnadePorTipo(uint8_t Tipo, uint64_t LBA0, uint64_t Sectores, int Numero) {
  if (Tipo == 0x00 || EsExtendida(Tipo)) return;
  TVolumen v = Disco_.Tramo(int64_t(LBA0), int64_t(Sectores));
  if (Hibrido_ && LBA0 == 0) {
    // The ISO tree over the whole disk, which the entry often gives only the start of.
    // It is read-only, so it stays out of the overlap guard: an EFI volume the table
    // places inside it (grub-mkrescue) or after it (xorriso, memtest86+) opens too.
    v = Disco_;
    v.Numero = Numero;
    v.Tipo = "ISO 9660";
    AnadeParticion(TSis_ISO::Clase, std::move(v));
    return;
  }
  v.Numero = Numero;
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", Tipo);
  v.Tipo = b;
  const CSistema* c = ClasePorTipo(Tipo, *this, v);
  AnadeTramo(std::move(v), c);
}

void TPart_MBR::LeeLogicas(uint32_t Extendida) {
  // Each EBR: its first entry is a logical partition relative to the EBR itself, its
  // second the next EBR relative to the extended partition. A chain that comes back
  // to an EBR already read ends there.
  std::set<uint64_t> vistos;
  uint64_t ebr = Extendida;
  int numero = 5;  // logical drives count from 5 in chain order, as Linux numbers them
  uint8_t b[kSector];
  const TLector s = Registro(b);
  while (true) {
    if (!vistos.insert(ebr).second) {
      Registra(Formato("La cadena de particiones extendidas vuelve al sector %d; se deja ahí",
                       int64_t(ebr)));
      return;
    }
    if (vistos.size() > size_t(kMaxLogicas)) {
      Registra(Formato("Más de %d particiones lógicas; se dejan las demás", kMaxLogicas));
      return;
    }
    if (ebr > uint64_t(INT64_MAX) || !Disco_.Contiene(int64_t(ebr), 1)) {
      Registra(Formato("La cadena de particiones extendidas sale del disco (sector %d)",
                       int64_t(std::min<uint64_t>(ebr, INT64_MAX))));
      return;
    }
    Disco_.Lee(int64_t(ebr), 1, b);
    const TEntrada l = Entrada(s, 0), sig = Entrada(s, 1);
    if (!EsExtendida(l.Tipo) && l.Tipo != 0)
      AnadePorTipo(l.Tipo, ebr + l.Inicio, l.Sectores, numero++);
    if (!EsExtendida(sig.Tipo)) return;
    ebr = uint64_t(Extendida) + sig.Inicio;
  }
}

void TPart_MBR::LeeGPT(std::span<const uint8_t> Leido) {
  // The entry array where the header puts it (128 entries of 128 bytes from sector 2
  // on every disk seen), and only as far as the disk reaches.
  const TLector cab(Leido.subspan(kSector, kSector), "Cabecera GPT dañada");
  uint64_t lba = cab.Le64(72);
  uint64_t cuantas = cab.Le32(80);
  uint64_t tam = cab.Le32(84);
  if (lba < 2 || cuantas == 0 || tam < 128 || tam % 8 != 0 || tam > 4096) {
    lba = 2;
    cuantas = 128;
    tam = 128;
  }
  if (cuantas * tam > kMaxTablaGPT) {
    Registra(Formato("Tabla GPT de %d entradas; se leen %d", cuantas, kMaxTablaGPT / tam));
    cuantas = kMaxTablaGPT / tam;
  }
  std::string aviso;
  const uint64_t nsects = uint64_t(Disco_.Sectores());
  {
    const uint64_t quedan = lba < nsects ? nsects - lba : 0;  // sectors from the array on
    const uint64_t caben =
        quedan >= (cuantas * tam + kSector - 1) / kSector ? cuantas : quedan * kSector / tam;
    if (caben < cuantas) {
      aviso = caben == 0 ? Formato("La tabla GPT (sector %d) está fuera del disco", lba)
                         : Formato("La tabla GPT sale del disco; se leen %d de %d entradas", caben,
                                   cuantas);
      Registra(aviso);
      cuantas = caben;
    }
  }

  const size_t bytes = size_t(cuantas * tam);
  std::vector<uint8_t> propia;
  std::span<const uint8_t> tabla;
  if (lba == 2 && bytes <= Leido.size() - 2 * kSector) {
    tabla = Leido.subspan(2 * kSector, bytes);
  } else if (bytes > 0) {
    const int32_t n = int32_t((bytes + kSector - 1) / kSector);
    propia.assign(size_t(n) * kSector, 0);
    Disco_.Lee(int64_t(lba), n, propia);
    tabla = std::span<const uint8_t>(propia).first(bytes);
  }

  TLector t(tabla, "Tabla GPT dañada");
  for (size_t i = 0; i < size_t(cuantas); ++i) {
    TLector e = t.Sub(tam);
    const auto tipo = e.Bytes(16);
    if (std::all_of(tipo.begin(), tipo.end(), [](uint8_t x) { return x == 0; }))
      continue;   // unused entry
    e.Salta(16);  // the partition's own GUID
    const uint64_t inicio = e.Le64(), ultimo = e.Le64();
    if (inicio > uint64_t(INT64_MAX)) continue;
    const uint64_t n =
        ultimo >= inicio ? std::min<uint64_t>(ultimo - inicio, INT64_MAX - 1) + 1 : 0;
    TVolumen v = Disco_.Tramo(int64_t(inicio), int64_t(n));
    // The type GUID as it is written: its first three fields little-endian.
    char g[40];
    std::snprintf(g, sizeof g,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", tipo[3],
                  tipo[2], tipo[1], tipo[0], tipo[5], tipo[4], tipo[7], tipo[6], tipo[8], tipo[9],
                  tipo[10], tipo[11], tipo[12], tipo[13], tipo[14], tipo[15]);
    v.Tipo = g;
    v.Numero = int(i + 1);
    AnadeTramo(std::move(v), nullptr);
  }
  if (Particiones.empty() && !aviso.empty())
    Particiones.push_back(std::make_unique<TSis_No>(*this, Disco_, aviso));
}

void TPart_MBR::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back("Esquema=MBR / GPT");
}
