#include "schemes/mbr.h"

#include <cstring>
#include <set>
#include <vector>

#include "core/edicion.h"
#include "core/lector.h"
#include "core/sistema_no.h"
#include "filesystems/cpm/cpm.h"

const CDisco TPart_MBR::Clase = ClaseDisco<TPart_MBR>("TPart_MBR");

namespace {

constexpr size_t kTabla = 446;   // the four 16-byte entries
constexpr int32_t kLeidos = 34;  // MBR, GPT header and 32 sectors of GPT entries
constexpr uint64_t kSector = 512;

struct TEntrada {
  uint8_t Arranque, Tipo;
  uint32_t Inicio;  // starting LBA
};

TEntrada Entrada(const uint8_t* Sector, int i) {
  const uint8_t* e = Sector + kTabla + 16 * i;
  return {e[0], e[4], lec::Le32(e + 8)};
}

bool EsExtendida(uint8_t Tipo) { return Tipo == 0x05 || Tipo == 0x0F; }

// The file-system class a type byte names: FAT, NTFS, HFS and CP/M types; null for
// the types that hold none (empty, extended) and for every other type.
const char* ClasePorTipo(uint8_t Tipo) {
  switch (Tipo) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
      return "TSis_VFAT";
    case 0x07:
      return "TSis_NTFS";
    case 0xAF:
      return "TSis_HFS";
    case 0xD8:
    case 0xDB:
      return "TSis_CPM";
    default:
      return nullptr;
  }
}

}  // namespace

bool TPart_MBR::Detecta(TImagen& H) {
  if (H.LSector != 9) return false;
  uint8_t s[kSector] = {};
  H.LeeSectores(0, 1, s);
  if (lec::Le16(s + 510) != 0xAA55) return false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t a = Entrada(s, i).Arranque;
    if (a != 0x00 && a != 0x80) return false;
  }
  return Entrada(s, 0).Tipo != 0;
}

TPart_MBR::TPart_MBR(std::unique_ptr<TImagen> H) : TDisco(std::move(H)) {
  // The tables count 512-byte sectors whatever the image said; the disk keeps its size.
  if (Hard->LSector != 9) {
    const int32_t antes = Hard->LSector;
    Hard->NSects = antes > 9 ? Hard->NSects << (antes - 9) : Hard->NSects >> (9 - antes);
    Hard->LSector = 9;
  }
  std::vector<uint8_t> b(kLeidos * kSector);
  Hard->LeeSectores(0, kLeidos, b);  // a short image leaves the rest zero

  const uint8_t* mbr = b.data();
  if (Entrada(mbr, 0).Tipo == 0xEE && std::memcmp(b.data() + kSector, "EFI PART", 8) == 0) {
    LeeGPT(b);
  } else {
    int64_t extendida = -1;  // when several, the last one
    for (int i = 0; i < 4; ++i) {
      const TEntrada e = Entrada(mbr, i);
      if (EsExtendida(e.Tipo)) extendida = e.Inicio;
      AnadePorTipo(e.Tipo, e.Inicio);
    }
    if (extendida >= 0) LeeLogicas(uint32_t(extendida));
  }
  if (Particiones.empty()) AnadeParticion(TSis_No::Clase, nullptr);
}

void TPart_MBR::AnadePorTipo(uint8_t Tipo, uint64_t LBA0) {
  if (Tipo == 0x00 || EsExtendida(Tipo)) return;
  auto cb = std::make_unique<TCBParticion>(int64_t(LBA0));
  const char* clase = ClasePorTipo(Tipo);
  if (Tipo == 0xD8 || Tipo == 0xDB) {
    AnadeParticion(TSis_CPM::Clase, std::move(cb));  // CP/M types: built directly
  } else if (!clase) {
    AnadeParticion(TSis_No::Clase, std::move(cb));
  } else if (const CSistema* c = SistemaRegistrado(clase)) {
    AnadeParticion(*c, std::move(cb));  // built directly, as the type says
  } else {
    AnadeParticion(std::move(cb));  // a build without that class: ask the registry
  }
}

const CSistema* SistemaRegistrado(const char* Clase) {
  for (auto& r : Edicion().ListaSistemas)
    if (std::strcmp(r.Clase->Clase, Clase) == 0) return r.Clase;
  return nullptr;
}

void TPart_MBR::LeeLogicas(uint32_t Extendida) {
  // Each EBR: its first entry is a logical partition relative to the EBR itself, its
  // second the next EBR relative to the extended partition. A chain that comes back
  // to an EBR already read ends there.
  std::set<uint64_t> vistos;
  uint64_t ebr = Extendida;
  uint8_t s[kSector];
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
    std::memset(s, 0, sizeof s);
    Hard->LeeSectores(int64_t(ebr), 1, s);
    const TEntrada l = Entrada(s, 0), sig = Entrada(s, 1);
    if (!EsExtendida(l.Tipo)) AnadePorTipo(l.Tipo, ebr + l.Inicio);
    if (!EsExtendida(sig.Tipo)) return;
    ebr = uint64_t(Extendida) + sig.Inicio;
  }
}

void TPart_MBR::LeeGPT(std::span<const uint8_t> Leido) {
  // The entry array where the header puts it (128 entries of 128 bytes from sector 2
  // on every disk seen), and only as far as the disk reaches.
  lec::TLector<EDisco> cab(Leido.subspan(kSector, kSector), "Cabecera GPT dañada");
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
  // An image that does not know its size reaches as far as a sector can be addressed.
  const uint64_t nsects = Hard->NSects > 0 ? uint64_t(Hard->NSects) : uint64_t(INT64_MAX >> 9);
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
    Hard->LeeSectores(int64_t(lba), n, propia);
    tabla = std::span<const uint8_t>(propia).first(bytes);
  }

  static const uint8_t cero[16] = {};
  for (size_t i = 0; i < size_t(cuantas); ++i) {
    const uint8_t* e = tabla.data() + i * tam;
    if (std::memcmp(e, cero, 16) == 0) continue;  // unused entry
    const uint64_t inicio = lec::Le64(e + 32);
    if (inicio > uint64_t(INT64_MAX)) continue;
    AnadeParticion(std::make_unique<TCBParticion>(int64_t(inicio)));
  }
  if (Particiones.empty() && !aviso.empty())
    Particiones.push_back(std::make_unique<TSis_No>(*this, nullptr, aviso));
}

int64_t SectorDeImagen(const TImagen& H, int64_t N, const TCallBack* CBack) {
  int64_t r = N;
  if ((CBack && __builtin_add_overflow(N, static_cast<const TCBParticion*>(CBack)->LBA0, &r)) ||
      r < 0 || r > (INT64_MAX >> H.LSector))
    throw EDisco(Formato("Sector fuera del disco: %d", N));
  return r;
}

void TPart_MBR::LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const TCallBack* CBack) {
  Hard->LeeSectores(SectorDeImagen(*Hard, N, CBack), C, B);
}

void TPart_MBR::EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                                const TCallBack* CBack) {
  Hard->EscribeSectores(SectorDeImagen(*Hard, N, CBack), C, B);
}

void TPart_MBR::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back("Esquema=MBR / GPT");
}
