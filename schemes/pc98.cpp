#include "schemes/pc98.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/lector.h"
#include "core/sistema_no.h"
#include "filesystems/ntfs/sistema_ntfs.h"
#include "images/semiraw.h"
#include "schemes/mbr.h"

const CDisco TPart_Pc98::Clase = ClaseDisco<TPart_Pc98>("TPart_Pc98");

namespace {

constexpr int kEntradas = 16;
constexpr size_t kTabla = kEntradas * 32;

// The 512 bytes of the table: one sector from sector 1, two of 256 bytes.
void LeeTabla(TImagen& H, std::vector<uint8_t>& T) {
  const int32_t n = std::max<int32_t>(1, int32_t(512 >> H.LSector));
  T.assign(size_t(n) << H.LSector, 0);
  H.LeeSectores(1, n, T);
  T.resize(kTabla);
}

uint8_t Sistema(const std::vector<uint8_t>& T, int i) { return T[size_t(32 * i + 1)] & 0x7F; }

}  // namespace

bool TPart_Pc98::Detecta(TImagen& H) {
  if (H.LSector < 7 || H.LSector > 12) return false;  // sectors of 128 to 4096 bytes
  std::vector<uint8_t> s(H.LongSector(), 0);
  H.LeeSectores(0, 1, s);
  if (s[0] != 0xE9 && s[0] != 0xEB) return false;
  if (lec::Le16(s.data() + s.size() - 2) != 0xAA55) return false;
  if (std::memcmp(s.data() + 4, "IPL", 3) != 0) return false;
  std::vector<uint8_t> t;
  LeeTabla(H, t);
  for (int i = 0; i < kEntradas; ++i)
    if (t[size_t(32 * i + 1)] != 0) return true;
  return false;
}

TPart_Pc98::TPart_Pc98(std::unique_ptr<TImagen> H) : TDisco(std::move(H)) {
  if (Hard->LSector < 7 || Hard->LSector > 12)
    throw EDisco(Formato("PC98: sectores de %d bytes no admitidos", Hard->LongSector()));
  // FAT names on PC-98 disks are Shift-JIS; the file systems read this as they open.
  Hard->NombresShiftJIS = true;
  std::vector<uint8_t> t;
  LeeTabla(*Hard, t);
  for (int i = 0; i < kEntradas; ++i) {
    const uint8_t* e = t.data() + 32 * i;
    const uint8_t sis = Sistema(t, i);
    if (sis == 0x00 || sis == 0x65) continue;
    // LBA0 = (cylinder x heads + head) x sectors per track + sector, in the image's
    // geometry; a product that does not fit is no place on any disk.
    int64_t lba = 0;
    if (__builtin_mul_overflow(int64_t(lec::Le16(e + 10)), int64_t(Hard->NCaras), &lba) ||
        __builtin_add_overflow(lba, int64_t(e[9]), &lba) ||
        __builtin_mul_overflow(lba, int64_t(Hard->NSectores), &lba) ||
        __builtin_add_overflow(lba, int64_t(e[8]), &lba) || lba < 0) {
      Registra(Formato("PC98: la partición %d empieza fuera del disco", i + 1));
      continue;
    }
    auto cb = std::make_unique<TCBParticion>(lba);
    const bool fat = sis == 0x01 || sis == 0x11 || sis == 0x21 || sis == 0x61;
    if (!fat && sis != 0x07)
      AnadeParticion(TSis_No::Clase, std::move(cb));
    else if (const CSistema* c = fat ? SistemaRegistrado("TSis_VFAT") : &TSis_NTFS::Clase)
      AnadeParticion(*c, std::move(cb));  // built directly, as the system byte says
    else
      AnadeParticion(std::move(cb));  // a build without that class: ask the registry
  }
  if (Particiones.empty()) AnadeParticion(TSis_No::Clase, nullptr);
}

void TPart_Pc98::LeeSectores(int64_t N, int32_t C, std::span<uint8_t> B, const TCallBack* CBack) {
  Hard->LeeSectores(SectorDeImagen(*Hard, N, CBack), C, B);
}

void TPart_Pc98::EscribeSectores(int64_t N, int32_t C, std::span<const uint8_t> B,
                                 const TCallBack* CBack) {
  Hard->EscribeSectores(SectorDeImagen(*Hard, N, CBack), C, B);
}

void TPart_Pc98::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back("Esquema=PC98");
}
