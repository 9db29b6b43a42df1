/*
 * Builds new FAT images: floppies from a table of fixed layouts, and volumes of a given size, bare
 * or as the one partition of an MBR or GPT disk. Volumen chooses the type and cluster size, Ajusta
 * finds the FAT size that goes with them, and Escribe puts the boot sector, the start of both FATs
 * and the label at their byte offsets. The disk builders then add their partition tables around
 * the volume. Sizes or labels that cannot be used throw EModelo.
 */
#include "filesystems/fat/fat_crea.h"

#include <cstring>
#include <ctime>
#include <random>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"
#include "filesystems/fat/fat_nombres.h"
#include "filesystems/fat/sistema_vfat.h"

namespace fat {

namespace {

constexpr uint32_t kSector = 512;
constexpr uint64_t kMiB = 1 << 20;

// Sizes are in sectors of 512 bytes, except Raiz, which counts root directory entries. The number
// of FATs is no parameter: two are assumed throughout. The defaults are those of a hard disk,
// which a floppy overrides.
struct TParam {
  TFat Tipo = TFat::Fat12;
  uint32_t TotSec = 0, Spc = 1, Rsvd = 1, Raiz = 0, FatSz = 0;
  uint16_t Spt = 63, Caras = 255;
  uint32_t Ocultos = 0;
  uint8_t Medio = 0xF8, Unidad = 0x80;
};

// Counts the two reserved entries and rounds a FAT12 half byte up: 3 clusters are 5 entries, (15 +
// 1) / 2 = 8 bytes.
uint64_t BytesFAT(TFat T, uint64_t Clusters) {
  return T == TFat::Fat12 ? ((Clusters + 2) * 3 + 1) / 2
                          : (Clusters + 2) * (T == TFat::Fat16 ? 2 : 4);
}

// 224 entries take 14 sectors; the 0 entries of FAT32 take none.
uint32_t SectoresRaiz(const TParam& P) { return (P.Raiz * 32 + kSector - 1) / kSector; }

// The FAT size that the clusters left after it need, and those clusters.
uint64_t Ajusta(TParam& P) {
  // The FAT takes space from the clusters it describes, so its size is raised until it covers what
  // is left. It only grows while the need only shrinks, so the loop ends. For 64 MiB in FAT16 with
  // 4 sectors per cluster, 1 sector leaves 32759 clusters needing 128; with 128 there are 32695,
  // which still need 128.
  P.FatSz = 1;
  for (;;) {
    const int64_t datos = int64_t(P.TotSec) - P.Rsvd - 2 * int64_t(P.FatSz) - SectoresRaiz(P);
    // No room for data gives 0 clusters, which CabeEnTipo refuses later.
    const uint64_t c = datos > 0 ? uint64_t(datos) / P.Spc : 0;
    const uint32_t n = uint32_t((BytesFAT(P.Tipo, c) + kSector - 1) / kSector);
    if (n <= P.FatSz) return c;
    P.FatSz = n;
  }
}

// The limits by which CalculaGeometria tells the types apart, so the volume is read back as the
// type it was made for.
bool CabeEnTipo(TFat T, uint64_t C) {
  return T == TFat::Fat12   ? C >= 1 && C < 4085
         : T == TFat::Fat16 ? C >= 4085 && C < 65525
                            : C >= 65525 && C < 0x0FFFFFF5;
}

// The UTF-8 character that starts at E[I], whole (as far as E holds its bytes).
std::string CaracterEn(const std::string& E, size_t I) {
  // The lead byte tells the length: 0xC3 starts a character of 2 bytes. A missing or wrong
  // continuation byte ends it early.
  const uint8_t c = uint8_t(E[I]);
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  size_t k = 1;
  while (k < n && I + k < E.size() && (uint8_t(E[I + k]) & 0xC0) == 0x80) ++k;
  return E.substr(I, k);
}

// The label as the 11 bytes on disk: capitals, padded with spaces. An empty one becomes the
// standard text for no label.
std::array<uint8_t, 11> EtiquetaGuardada(const std::string& E) {
  std::array<uint8_t, 11> r;
  r.fill(' ');
  if (E.empty()) {
    std::memcpy(r.data(), "NO NAME    ", 11);
    return r;
  }
  // Characters first: a label of 11 letters, one of them accented, is refused for the letter.
  for (size_t i = 0; i < E.size(); ++i) {
    const uint8_t c = uint8_t(E[i]);
    if (c < 0x20 || c > 0x7E || std::strchr("\"*+,./:;<=>?[\\]|", c))
      throw EModelo(Formato(T("La etiqueta no puede llevar \"%s\""), CaracterEn(E, i)));
  }
  // Only ASCII is left at this point, so bytes and characters are the same count.
  if (E.size() > 11) throw EModelo(T("La etiqueta tiene más de 11 caracteres"));
  for (size_t i = 0; i < E.size(); ++i)
    r[i] = uint8_t(E[i] >= 'a' && E[i] <= 'z' ? E[i] - 32 : E[i]);
  return r;
}

// As mkfs.fat makes it: the seconds above, the microseconds below, so volumes made one
// after another differ.
uint32_t SerieDelMomento() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  // Microseconds stay below 2^20, so they do not touch the seconds. The cast keeps the low 12 bits
  // of the seconds, a cycle of 4096 s.
  return uint32_t(uint64_t(t.tv_sec) << 20 | uint64_t(t.tv_nsec / 1000));
}

// Base is the volume's start in the image, in bytes. Clusters must be the count that belongs to P;
// only the FSInfo free count uses it.
void Escribe(TImagenNueva& R, uint64_t Base, const TParam& P, uint64_t Clusters,
             const std::string& Etiqueta) {
  // Done first, so that a bad label throws before anything is put in the image.
  const auto etq = EtiquetaGuardada(Etiqueta);
  const bool f32 = P.Tipo == TFat::Fat32;
  std::vector<uint8_t> b(kSector, 0);
  // The jump counts from byte 2: 2 + 0x3C = 62 and 2 + 0x58 = 90, the two values of ext + 26,
  // where the boot code is put.
  b[0] = 0xEB, b[1] = f32 ? 0x58 : 0x3C, b[2] = 0x90;
  std::memcpy(&b[3], "MSDOS5.0", 8);
  lec::PonLe16(&b[11], uint16_t(kSector));
  b[13] = uint8_t(P.Spc);
  lec::PonLe16(&b[14], uint16_t(P.Rsvd));
  b[16] = 2;
  lec::PonLe16(&b[17], uint16_t(P.Raiz));
  // Only one of the two totals is filled, and the other stays 0: a reader takes the 16-bit one
  // unless it is 0.
  if (P.TotSec < 65536 && !f32)
    lec::PonLe16(&b[19], uint16_t(P.TotSec));
  else
    lec::PonLe32(&b[32], P.TotSec);
  b[21] = P.Medio;
  // Left at 0 on FAT32, which sends a reader to the 32-bit size at 36; CreaDiscoMBR recognises
  // FAT32 by it.
  if (!f32) lec::PonLe16(&b[22], uint16_t(P.FatSz));
  lec::PonLe16(&b[24], P.Spt);
  lec::PonLe16(&b[26], P.Caras);
  lec::PonLe32(&b[28], P.Ocultos);
  // The drive, serial, label and type fields have the same order in all types, but on FAT32 they
  // start after its own extension.
  const size_t ext = f32 ? 64 : 36;
  if (f32) {
    lec::PonLe32(&b[36], P.FatSz);
    lec::PonLe32(&b[44], 2);  // the root's cluster
    lec::PonLe16(&b[48], 1);  // FSInfo
    lec::PonLe16(&b[50], 6);  // the boot sector's copy
  }
  b[ext] = P.Unidad;
  // Announces that the serial, label and type text follow.
  b[ext + 2] = 0x29;
  const uint32_t serie = SerieDelMomento();
  lec::PonLe32(&b[ext + 3], serie);
  std::memcpy(&b[ext + 7], etq.data(), 11);
  std::memcpy(&b[ext + 18],
              P.Tipo == TFat::Fat12   ? "FAT12   "
              : P.Tipo == TFat::Fat16 ? "FAT16   "
                                      : "FAT32   ",
              8);
  // Not bootable: the jump lands on "int 18h" (the BIOS tries the next device).
  b[ext + 26] = 0xCD, b[ext + 27] = 0x18;
  b[510] = 0x55, b[511] = 0xAA;
  R.Pon(Base, b);
  if (f32) {
    // Sectors 6 and 7 repeat sectors 0 and 1, as the field at 50 says, and lie within the 32
    // reserved ones.
    R.Pon(Base + 6 * kSector, b);
    std::vector<uint8_t> i(kSector, 0);
    lec::PonLe32(&i[0], 0x41615252);
    lec::PonLe32(&i[484], 0x61417272);
    // The root directory already holds one cluster, number 2, so one less is free and the search
    // for free ones starts at 3.
    lec::PonLe32(&i[488], uint32_t(Clusters - 1));
    lec::PonLe32(&i[492], 3);
    lec::PonLe32(&i[508], 0xAA550000);
    R.Pon(Base + kSector, i);
    R.Pon(Base + 7 * kSector, i);
  }
  // The first FAT entries: the media byte, end of chain, and the FAT32 root's chain.
  std::vector<uint8_t> f;
  // With media byte 0xF8 the FAT12 bytes read as entries 0xFF8 and 0xFFF. FAT32 has a third entry,
  // which ends the root's chain at cluster 2.
  if (P.Tipo == TFat::Fat12)
    f = {P.Medio, 0xFF, 0xFF};
  else if (P.Tipo == TFat::Fat16)
    f = {P.Medio, 0xFF, 0xFF, 0xFF};
  else
    f = {P.Medio, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
  for (uint32_t k = 0; k < 2; ++k)
    R.Pon(Base + (uint64_t(P.Rsvd) + uint64_t(k) * P.FatSz) * kSector, f);
  // A label is also stored as the first root entry, with the volume attribute; without one the
  // root stays empty.
  if (!Etiqueta.empty()) {
    std::vector<uint8_t> e(32, 0);
    std::memcpy(e.data(), etq.data(), 11);
    e[11] = 0x08;
    uint16_t fecha, hora;
    AhoraDOS(fecha, hora);
    lec::PonLe16(&e[22], hora);
    lec::PonLe16(&e[24], fecha);
    // The root follows the second FAT in both cases: FAT12/16 have the fixed root there, and on
    // FAT32 cluster 2 is the first data sector.
    const uint64_t raiz =
        f32 ? uint64_t(P.Rsvd) + 2ull * P.FatSz : uint64_t(P.Rsvd) + 2ull * P.FatSz;
    R.Pon(Base + raiz * kSector, e);
  }
}

// Every change of type or cluster size is followed by Ajusta, so that p.FatSz and c always match
// what Escribe gets.
TImagenNueva Volumen(uint64_t Base, uint64_t Bytes, std::optional<TFat> Tipo,
                     const std::string& Etiqueta, uint32_t Ocultos) {
  if (Bytes % kSector) throw EModelo(T("El tamaño no es un múltiplo de 512 bytes"));
  const uint64_t sec = Bytes / kSector;
  // The sector count must fit the 32-bit total of the boot sector.
  if (sec > 0xFFFFFFFFull) throw EModelo(T("El volumen FAT no puede pasar de 2 TiB"));
  TParam p;
  p.TotSec = uint32_t(sec);
  p.Ocultos = Ocultos;
  // With no type asked for, 512 MiB and more is FAT32; the rest starts as FAT16 and may turn into
  // FAT12 below.
  TFat t = Tipo.value_or(Bytes >= 512 * kMiB ? TFat::Fat32 : TFat::Fat16);
  uint64_t c = 0;
  if (t == TFat::Fat32) {
    p.Tipo = t, p.Rsvd = 32, p.Raiz = 0;
    p.Spc = Bytes <= 260 * kMiB     ? 1
            : Bytes <= 8192 * kMiB  ? 8
            : Bytes <= 16384 * kMiB ? 16
            : Bytes <= 32768 * kMiB ? 32
                                    : 64;
    c = Ajusta(p);
    while (c < 65525 && p.Spc > 1) p.Spc /= 2, c = Ajusta(p);
  } else {
    p.Tipo = t, p.Rsvd = 1, p.Raiz = 512, p.Spc = 4;
    c = Ajusta(p);
    // A volume too small for FAT16 by its own choice is FAT12.
    if (!Tipo && c < 4085) p.Tipo = t = TFat::Fat12, c = Ajusta(p);
    // Larger clusters bring the count under the type's limit, smaller ones lift a forced FAT16
    // over its minimum. 200 MiB gives 102191 clusters of 4 sectors, too many for FAT16, and 51145
    // of 8.
    const uint64_t max = t == TFat::Fat12 ? 4085 : 65525;
    while (c >= max && p.Spc < 128) p.Spc *= 2, c = Ajusta(p);
    while (t == TFat::Fat16 && c < 4085 && p.Spc > 1) p.Spc /= 2, c = Ajusta(p);
  }
  // The cluster size has its limits too, so a size that still does not suit the type is refused
  // here.
  if (!CabeEnTipo(t, c))
    throw EModelo(Formato(T("%n bytes no caben en un volumen FAT%d"), int64_t(Bytes),
                          int64_t(t == TFat::Fat12   ? 12
                                  : t == TFat::Fat16 ? 16
                                                     : 32)));
  TImagenNueva r;
  // The space before the volume is part of the image.
  r.Tamano = Base + Bytes;
  Escribe(r, Base, p, c, Etiqueta);
  return r;
}

}  // namespace

// The FAT size comes from the table and not from Ajusta, so the layout is the standard one. Sizes
// not listed throw.
TImagenNueva CreaDisquete(int Kib, const std::string& Etiqueta) {
  struct TDisq {
    int Kib;
    uint8_t Spc, Medio;
    uint16_t Raiz, FatSz, Spt, Caras;
  };
  // The standard BPBs of PC floppies.
  static const TDisq kTabla[] = {
      {160, 1, 0xFE, 64, 1, 8, 1},    {180, 1, 0xFC, 64, 2, 9, 1},
      {320, 2, 0xFF, 112, 1, 8, 2},   {360, 2, 0xFD, 112, 2, 9, 2},
      {720, 2, 0xF9, 112, 3, 9, 2},   {1200, 1, 0xF9, 224, 7, 15, 2},
      {1440, 1, 0xF0, 224, 9, 18, 2}, {2880, 2, 0xF0, 224, 9, 36, 2},
  };
  for (const TDisq& d : kTabla) {
    if (d.Kib != Kib) continue;
    TParam p;
    p.TotSec = uint32_t(Kib) * 2;
    p.Spc = d.Spc, p.Medio = d.Medio, p.Raiz = d.Raiz, p.FatSz = d.FatSz;
    p.Spt = d.Spt, p.Caras = d.Caras, p.Unidad = 0;
    // For 1440K: 2880 - 1 - 18 - 14 = 2847 clusters.
    const uint64_t c = (p.TotSec - 1 - 2 * p.FatSz - SectoresRaiz(p)) / p.Spc;
    TImagenNueva r;
    r.Tamano = uint64_t(Kib) * 1024;
    Escribe(r, 0, p, c, Etiqueta);
    return r;
  }
  throw EModelo(Formato(T("No hay disquete FAT de %dK"), int64_t(Kib)));
}

TImagenNueva CreaVolumen(uint64_t Bytes, std::optional<TFat> Tipo, const std::string& Etiqueta) {
  return Volumen(0, Bytes, Tipo, Etiqueta, 0);
}

// The partition starts at sector 2048, which is 1 MiB, and runs to the end of the disk. That start
// is also passed as the volume's hidden sectors.
TImagenNueva CreaDiscoMBR(uint64_t Bytes, std::optional<TFat> Tipo, const std::string& Etiqueta) {
  constexpr uint64_t kInicio = 2048;
  if (Bytes <= (kInicio + 128) * kSector) throw EModelo(T("El disco es demasiado pequeño"));
  TImagenNueva r = Volumen(kInicio * kSector, Bytes - kInicio * kSector, Tipo, Etiqueta, kInicio);
  // The volume's type, from its boot sector as written.
  const auto& boot = r.Trozos.front().second;
  // Relies on Escribe putting the boot sector before anything else.
  const bool f32 = lec::Le16(&boot[22]) == 0;
  const uint64_t sec = Bytes / kSector - kInicio;
  // Byte 54 is 36 + 18, where Escribe puts the type text on FAT12/16.
  const bool f12 = !f32 && std::memcmp(&boot[54], "FAT12", 5) == 0;
  std::vector<uint8_t> m(kSector, 0);
  // The disk signature: odd multiplier, so disks made apart keep different ones.
  lec::PonLe32(&m[440], SerieDelMomento() * 2246822519u);
  uint8_t* e = &m[446];
  e[1] = 0xFE, e[2] = 0xFF, e[3] = 0xFF;  // CHS beyond reach: the LBA fields count
  // The partition types: 0x0C for FAT32 by LBA, 0x01 for FAT12, and for FAT16 0x04 below 65536
  // sectors or 0x06 from there.
  e[4] = f32 ? 0x0C : f12 ? 0x01 : sec < 65536 ? 0x04 : 0x06;
  e[5] = 0xFE, e[6] = 0xFF, e[7] = 0xFF;
  lec::PonLe32(&e[8], uint32_t(kInicio));
  // Fits in 32 bits, since Volumen has already refused a larger volume.
  lec::PonLe32(&e[12], uint32_t(sec));
  m[510] = 0x55, m[511] = 0xAA;
  r.Pon(0, m);
  return r;
}

namespace {

// The CRC-32 that GPT uses, bit by bit. 0 - (c & 1) is all ones when the low bit is set, so the
// polynomial is applied just then, without a branch.
uint32_t Crc32(std::span<const uint8_t> B) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t x : B) {
    c ^= x;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A random GUID (version 4), as stored: the first three fields little-endian, which for
// random bytes is just the bytes.
void PonGuidAzar(uint8_t* P, std::mt19937_64& G) {
  for (int i = 0; i < 16; i += 8) lec::PonLe64(P + i, G());
  // Byte 7 is the high byte of the third field, stored little-endian, so its upper half is the
  // version, 4. The top two bits of byte 8 are the variant.
  P[7] = uint8_t((P[7] & 0x0F) | 0x40);
  P[8] = uint8_t((P[8] & 0x3F) | 0x80);
}

}  // namespace

// Sector 0 holds the protective MBR, 1 the header, 2 to 33 the partition array and 2048 onwards
// the partition; the last 33 sectors hold the second array and header.
TImagenNueva CreaDiscoGPT(uint64_t Bytes, std::optional<TFat> Tipo, const std::string& Etiqueta) {
  constexpr uint64_t kInicio = 2048, kTabla = 32;  // 128 entries of 128 bytes
  if (Bytes % kSector) throw EModelo(T("El tamaño no es un múltiplo de 512 bytes"));
  const uint64_t n = Bytes / kSector;
  // The least accepted, 4130 sectors, gives ultima = 4096 and fin = 4095, a partition of exactly 1
  // MiB.
  if (n < 2 * kInicio + kTabla + 2) throw EModelo(T("El disco es demasiado pequeño"));
  const uint64_t ultima = n - kTabla - 2;  // last usable sector, before the backup array
  // The partition ends on a MiB boundary too, as partitioning tools align it.
  const uint64_t fin = (ultima + 1) / kInicio * kInicio - 1;
  TImagenNueva r = Volumen(kInicio * kSector, (fin + 1 - kInicio) * kSector, Tipo, Etiqueta,
                           uint32_t(std::min<uint64_t>(kInicio, 0xFFFFFFFFu)));
  // Volumen sized the image to end with the partition; the backup array and header come after it.
  r.Tamano = Bytes;
  std::random_device azar;
  std::mt19937_64 g((uint64_t(azar()) << 32) ^ azar() ^ SerieDelMomento());

  // The protective MBR: one partition of type 0xEE over the whole disk (or 2T of it).
  std::vector<uint8_t> m(kSector, 0);
  uint8_t* e = &m[446];
  e[2] = 0x02, e[4] = 0xEE, e[5] = 0xFF, e[6] = 0xFF, e[7] = 0xFF;
  lec::PonLe32(&e[8], 1);
  // On a disk too large for the 32-bit field the highest value is stored.
  lec::PonLe32(&e[12], uint32_t(std::min<uint64_t>(n - 1, 0xFFFFFFFFu)));
  m[510] = 0x55, m[511] = 0xAA;
  r.Pon(0, m);

  std::vector<uint8_t> t(kTabla * kSector, 0);
  // Basic data (EBD0A0A2-B9E5-4433-87C0-68B6B72699C7), as stored.
  static const uint8_t kDatos[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                     0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
  std::memcpy(&t[0], kDatos, 16);
  PonGuidAzar(&t[16], g);
  lec::PonLe64(&t[32], kInicio);
  // The last sector belongs to the partition.
  lec::PonLe64(&t[40], fin);
  const char* nombre = "Basic data partition";
  // UTF-16LE: each ASCII letter is followed by a byte that is already 0.
  for (size_t i = 0; nombre[i]; ++i) t[56 + 2 * i] = uint8_t(nombre[i]);
  // Covers the whole array, empty entries included, so t must not change after this.
  const uint32_t crcTabla = Crc32(t);

  // The fields both headers have in common. The checksum at 16 and the three positions stay 0
  // until the loop fills them in each copy.
  std::vector<uint8_t> c(kSector, 0);
  std::memcpy(&c[0], "EFI PART", 8);
  lec::PonLe32(&c[8], 0x00010000);
  lec::PonLe32(&c[12], 92);
  // The first usable sector, 34, just after the first array.
  lec::PonLe64(&c[40], kTabla + 2);
  lec::PonLe64(&c[48], ultima);
  PonGuidAzar(&c[56], g);
  lec::PonLe32(&c[80], 128);
  lec::PonLe32(&c[84], 128);
  lec::PonLe32(&c[88], crcTabla);
  // The header at sector 1 and its copy at the end: each names itself, the other and
  // its own array.
  for (const auto [propia, otra, tabla] :
       {std::array<uint64_t, 3>{1, n - 1, 2}, std::array<uint64_t, 3>{n - 1, 1, n - 1 - kTabla}}) {
    std::vector<uint8_t> h = c;
    lec::PonLe64(&h[24], propia);
    lec::PonLe64(&h[32], otra);
    lec::PonLe64(&h[72], tabla);
    // Last of all, over the 92 bytes of the header while its own checksum field is still 0. The
    // positions differ, so each copy gets its own value.
    lec::PonLe32(&h[16], Crc32(std::span<const uint8_t>(h).first(92)));
    r.Pon(propia * kSector, h);
    r.Pon(tabla * kSector, t);
  }
  return r;
}

}  // namespace fat

namespace {

// A floppy has a single size, so the function made here ignores the size it is called with and
// uses Kib.
TFormatoNuevo Disquete(const char* Nombre, const char* Tam, int Kib) {
  const uint64_t b = uint64_t(Kib) * kKiB;
  return {Nombre, Tam, b,
          b,      b,   [Kib](uint64_t, const std::string& E) { return fat::CreaDisquete(Kib, E); }};
}

// Tam gives ends that are made; Min and Max only bound what is tried (a FAT16 of 4G,
// a FAT of 2T: the layout says why it cannot).
TFormatoNuevo Fat(const char* Nombre, const char* Tam, uint64_t Min, uint64_t Max,
                  std::optional<fat::TFat> Tipo, char Tabla = 0) {
  // Tabla chooses the wrapping: 'm' for MBR, 'g' for GPT, anything else for a bare volume.
  return {Nombre, Tam, 0, Min, Max, [Tipo, Tabla](uint64_t B, const std::string& E) {
            return Tabla == 'm'   ? fat::CreaDiscoMBR(B, Tipo, E)
                   : Tabla == 'g' ? fat::CreaDiscoGPT(B, Tipo, E)
                                  : fat::CreaVolumen(B, Tipo, E);
          }};
}

}  // namespace

// The list is built on the first call and kept, so the returned reference stays valid. An empty
// type leaves the choice to Volumen.
const std::vector<TFormatoNuevo>& TSis_VFAT::Formatos() {
  constexpr uint64_t T4 = kGiB * kKiB;
  static const std::vector<TFormatoNuevo> f = {
      Disquete("fat-160k", "160K", 160),
      Disquete("fat-180k", "180K", 180),
      Disquete("fat-320k", "320K", 320),
      Disquete("fat-360k", "360K", 360),
      Disquete("fat-720k", "720K", 720),
      Disquete("fat-1200k", "1200K", 1200),
      Disquete("fat-1440k", "1440K", 1440),
      Disquete("fat-2880k", "2880K", 2880),
      Fat("fat", "64K-2047G (FAT12/16 below 512M, FAT32 from there)", 64 * kKiB, 2 * T4, {}),
      Fat("fat12", "64K-255M", 64 * kKiB, 255 * kMiB, fat::TFat::Fat12),
      Fat("fat16", "2076K-4095M", 2 * kMiB, 4 * kGiB, fat::TFat::Fat16),
      Fat("fat32", "33M-2047G", 33 * kMiB, 2 * T4, fat::TFat::Fat32),
      Fat("mbr-fat", "3M-2T (one FAT partition from sector 2048)", 3 * kMiB, 2 * T4, {}, 'm'),
      Fat("gpt-fat", "3M-2T (one FAT partition from sector 2048)", 3 * kMiB, 2 * T4, {}, 'g'),
  };
  return f;
}
