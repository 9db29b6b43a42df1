#include "schemes/pc98.h"

#include <algorithm>
#include <vector>

#include "core/lector.h"
#include "core/sistema_no.h"
#include "filesystems/exfat/sistema_exfat.h"
#include "filesystems/fat/sistema_vfat.h"
#include "filesystems/ntfs/sistema_ntfs.h"

const CDisco TPart_Pc98::Clase = ClaseDisco<TPart_Pc98>("TPart_Pc98");

namespace {

constexpr int kEntradas = 16;
constexpr size_t kTabla = kEntradas * 32;

// The 512 bytes of the table: one sector from sector 1, two of 256 bytes. False (and
// an empty table) when the disk does not hold them.
bool LeeTabla(TImagen& H, std::vector<uint8_t>& T) {
  const int32_t n = std::max<int32_t>(1, int32_t(512 >> H.LSector()));
  T.assign(size_t(n) << H.LSector(), 0);
  const bool ok = H.LeeSiExiste(1, n, T);
  if (!ok) std::fill(T.begin(), T.end(), 0);
  T.resize(kTabla);
  return ok;
}

// An entry of the table: its system byte (the active bit, 0x80, cleared) and where it
// starts.
struct TEntrada {
  uint8_t Sistema, SistemaCrudo;
  uint8_t Sector, Cabeza;
  uint16_t Cilindro;
};

TEntrada Entrada(const lec::TLector<EDisco>& Tabla, int i) {
  auto e = Tabla.Sub(32 * size_t(i), 32);
  TEntrada r{};
  e.Salta(1);  // boot byte
  r.SistemaCrudo = e.U8();
  r.Sistema = r.SistemaCrudo & 0x7F;
  e.Salta(6);  // IPL address
  r.Sector = e.U8();
  r.Cabeza = e.U8();
  r.Cilindro = e.Le16();
  return r;
}

lec::TLector<EDisco> Lector(std::span<const uint8_t> B) { return {B, "Tabla PC98 dañada"}; }

}  // namespace

std::string TPart_Pc98::Motivo(TImagen& H) {
  if (H.LSector() < 7 || H.LSector() > 12)  // sectors of 128 to 4096 bytes
    return "sectors of " + std::to_string(H.LongSector()) + " bytes";
  std::vector<uint8_t> b(H.LongSector(), 0);
  if (!H.LeeSiExiste(0, 1, b)) return "no sector 0";
  const auto s = Lector(b);
  if (s.U8(0) != 0xE9 && s.U8(0) != 0xEB) return "no jump at 0";
  if (s.Le16(s.Tamano() - 2) != 0xAA55) return "no 0xAA55 at the end of sector 0";
  if (!s.Es(4, "IPL")) return "no \"IPL\" at 4";
  std::vector<uint8_t> t;
  if (!LeeTabla(H, t)) return "no partition table after sector 0";
  for (int i = 0; i < kEntradas; ++i)
    if (Entrada(Lector(t), i).SistemaCrudo != 0) return {};
  return "every table entry is empty";
}

TPart_Pc98::TPart_Pc98(std::unique_ptr<TImagen> H) : TEsquemaSectores(std::move(H)) {
  if (Hard->LSector() < 7 || Hard->LSector() > 12)
    throw EDisco(Formato("PC98: sectores de %d bytes no admitidos", Hard->LongSector()));
  // FAT names on PC-98 disks are Shift-JIS; the file systems read this as they open.
  TVolumen disco = Entero();
  disco.NombresShiftJIS = true;
  std::vector<uint8_t> t;
  LeeTabla(*Hard, t);
  std::vector<uint8_t> sistemas;
  std::vector<int64_t> inicios;
  std::vector<int> ranuras;  // the table's slot of each, from 1
  for (int i = 0; i < kEntradas; ++i) {
    const TEntrada e = Entrada(Lector(t), i);
    if (e.Sistema == 0x00) continue;
    // LBA0 = (cylinder x heads + head) x sectors per track + sector, in the image's
    // geometry; a product that does not fit is no place on any disk.
    int64_t lba = 0;
    if (__builtin_mul_overflow(int64_t(e.Cilindro), int64_t(Hard->NCaras()), &lba) ||
        __builtin_add_overflow(lba, int64_t(e.Cabeza), &lba) ||
        __builtin_mul_overflow(lba, int64_t(Hard->NSectores()), &lba) ||
        __builtin_add_overflow(lba, int64_t(e.Sector), &lba) || lba < 0) {
      Registra(Formato("PC98: la partición %d empieza fuera del disco", i + 1));
      continue;
    }
    sistemas.push_back(e.Sistema);
    inicios.push_back(lba);
    ranuras.push_back(i + 1);
  }
  // The table's end addresses are not trusted: a partition runs up to the next start
  // on the disk, or to the disk's end.
  for (size_t i = 0; i < inicios.size(); ++i) {
    const uint8_t sis = sistemas[i];
    if (sis == 0x65) continue;
    const bool fat = sis == 0x01 || sis == 0x11 || sis == 0x21 || sis == 0x61;
    TVolumen v = disco.Tramo(inicios[i], HastaLaSiguiente(inicios[i], inicios));
    v.Numero = ranuras[i];
    const CSistema* c = fat           ? &TSis_VFAT::Clase
                        : sis == 0x07 ? &TSis_ExFAT::ClaseTipo07(*this, v)
                                      : &TSis_No::Clase;
    AnadeTramo(std::move(v), c);
  }
  if (Particiones.empty()) AnadeParticion(TSis_No::Clase, disco);
}

void TPart_Pc98::LeerProps(TLineas& S) {
  TDisco::LeerProps(S);
  S.push_back("Esquema=PC98");
}
