/*
 * Wraps a disk image given as chunks of bytes at offsets into a fixed or dynamic VHD. Envuelve
 * first has TamanoDisco round the size up to one a geometry can express, then Pie derives that
 * geometry again for the footer, so both must go through Geometria to agree. A fixed disk just
 * gains the footer at its end; a dynamic one is laid out as footer copy, header, table, the blocks
 * that hold data, and the footer again.
 */
#include "images/vhd_crea.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <random>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"

namespace vhd {

namespace {

constexpr uint64_t kSector = 512, kBloque = 2 << 20;
constexpr uint64_t kMaxGeometria = 65535ull * 16 * 255;

struct TChs {
  uint32_t C = 0, H = 0, S = 0;
  uint64_t Sectores() const { return uint64_t(C) * H * S; }
};

// The format's own rule: few sectors per track on small disks, more heads as needed.
TChs Regla(uint64_t N) {
  N = std::min(N, kMaxGeometria);
  uint32_t s, h;
  uint64_t ch;
  if (N >= 65535ull * 16 * 63) {
    s = 255, h = 16, ch = N / s;
  } else {
    s = 17, ch = N / s;
    // One head per 1024 cylinders' worth of tracks, rounded up, and at least 4. For 2097152
    // sectors (1 GiB) that asks for 121 heads, over 16, so 31 sectors per track is tried, then 63,
    // which ends at 2080 cylinders.
    h = uint32_t(std::max<uint64_t>(4, (ch + 1023) / 1024));
    if (ch >= uint64_t(h) * 1024 || h > 16) s = 31, h = 16, ch = N / s;
    if (ch >= uint64_t(h) * 1024) s = 63, h = 16, ch = N / s;
  }
  return {uint32_t(ch / h), h, s};
}

TChs Geometria(uint64_t N) {
  // Handled apart because adding a cylinder to 65535 would overflow the 16-bit field Pie writes.
  if (N >= kMaxGeometria) return {65535, 16, 255};
  TChs r = Regla(N);
  // For a 2880-sector floppy the rule gives 42 x 4 x 17 = 2856, so the search below runs and
  // settles on 3 x 16 x 60.
  if (r.Sectores() == N) return r;
  // A geometry that holds N exactly (the floppies' own do), fewest cylinders first.
  for (uint32_t s = 63; s >= 1; --s)
    for (uint32_t h = 16; h >= 1; --h)
      if (N % (uint64_t(s) * h) == 0 && N / (uint64_t(s) * h) <= 65535)
        return {uint32_t(N / (uint64_t(s) * h)), h, s};
  // Else the rule's, one cylinder more: the disk holds N and a little beyond.
  ++r.C;
  return r;
}

// Ones' complement of the byte sum. The checksum's own field must still be zero when this runs, so
// callers store the result after filling everything else.
uint32_t Suma(std::span<const uint8_t> B) {
  uint32_t s = 0;
  for (uint8_t x : B) s += x;
  return ~s;
}

void PonBe64(uint8_t* P, uint64_t V) {
  lec::PonBe32(P, uint32_t(V >> 32));
  lec::PonBe32(P + 4, uint32_t(V));
}

std::vector<uint8_t> Pie(uint64_t Bytes, bool Dinamico) {
  std::vector<uint8_t> p(kSector, 0);
  std::memcpy(&p[0], "conectix", 8);
  lec::PonBe32(&p[8], 2);  // reserved bit, always set
  lec::PonBe32(&p[12], 0x00010000);
  // Offset of the dynamic header, right behind the footer copy; all ones when there is none.
  PonBe64(&p[16], Dinamico ? kSector : ~uint64_t(0));
  lec::PonBe32(&p[24], uint32_t(std::time(nullptr) - 946684800));  // seconds from 2000
  std::memcpy(&p[28], "srma", 4);
  lec::PonBe32(&p[32], 0x00010000);
  std::memcpy(&p[36], "Wi2k", 4);
  PonBe64(&p[40], Bytes);
  PonBe64(&p[48], Bytes);
  const TChs g = Geometria(Bytes / kSector);
  lec::PonBe16(&p[56], uint16_t(g.C));
  p[58] = uint8_t(g.H), p[59] = uint8_t(g.S);
  lec::PonBe32(&p[60], Dinamico ? 3 : 2);
  std::random_device azar;
  for (int i = 0; i < 16; i += 4) lec::PonBe32(&p[size_t(68 + i)], azar());
  lec::PonBe32(&p[64], Suma(p));
  return p;
}

}  // namespace

uint64_t TamanoDisco(uint64_t Bytes) {
  const uint64_t n = (Bytes + kSector - 1) / kSector;
  if (n >= kMaxGeometria) return n * kSector;
  return Geometria(n).Sectores() * kSector;
}

TImagenNueva Envuelve(const TImagenNueva& Img, bool Dinamico) {
  const uint64_t bytes = TamanoDisco(Img.Tamano);
  TImagenNueva r;
  const std::vector<uint8_t> pie = Pie(bytes, Dinamico);
  if (!Dinamico) {
    r.Tamano = bytes + kSector;
    r.Trozos = Img.Trozos;
    r.Pon(bytes, pie);
    return r;
  }
  if (bytes / kBloque >= 0xFFFFFFFFull / 8)
    throw EModelo(T("El disco es demasiado grande para un VHD"));
  const uint64_t bloques = (bytes + kBloque - 1) / kBloque;
  // The table is padded to whole sectors: 5 blocks need 20 bytes but take 512, so the first bitmap
  // starts at byte 2048 and its entry is 4.
  const uint64_t tabla = 3 * kSector,
                 finTabla = tabla + (bloques * 4 + kSector - 1) / kSector * kSector;
  // The blocks that hold bytes, in the order of the disk, each behind its bitmap.
  std::map<uint64_t, uint64_t> donde;  // block, where its bitmap lies in the file
  for (const auto& [off, b] : Img.Trozos)
    for (uint64_t k = off / kBloque; k * kBloque < off + b.size(); ++k) donde[k] = 0;
  uint64_t pos = finTabla;
  // Entries left at all ones mean unallocated, so blocks without data take no room in the file.
  std::vector<uint8_t> bat(size_t(finTabla - tabla), 0xFF);
  for (auto& [k, p] : donde) {
    p = pos;
    lec::PonBe32(&bat[size_t(4 * k)], uint32_t(pos / kSector));
    // One sector is exactly enough: 4096 sectors per block at one bit each make 512 bytes.
    r.Pon(pos, std::vector<uint8_t>(kSector, 0xFF));  // every sector of it present
    pos += kSector + kBloque;
  }
  for (const auto& [off, b] : Img.Trozos)
    for (uint64_t o = off; o < off + b.size();) {
      // Chunks are cut at block boundaries because a bitmap lies between blocks in the file. A
      // 1000-byte chunk at 2097000 puts 152 bytes in block 0 and 848 at the start of block 1.
      const uint64_t k = o / kBloque, fin = std::min<uint64_t>(off + b.size(), (k + 1) * kBloque);
      r.Pon(donde[k] + kSector + (o - k * kBloque),
            std::vector<uint8_t>(b.begin() + ptrdiff_t(o - off), b.begin() + ptrdiff_t(fin - off)));
      o = fin;
    }
  std::vector<uint8_t> d(2 * kSector, 0);
  std::memcpy(&d[0], "cxsparse", 8);
  PonBe64(&d[8], ~uint64_t(0));
  PonBe64(&d[16], tabla);
  lec::PonBe32(&d[24], 0x00010000);
  lec::PonBe32(&d[28], uint32_t(bloques));
  lec::PonBe32(&d[32], uint32_t(kBloque));
  lec::PonBe32(&d[36], Suma(d));
  r.Pon(0, pie);
  r.Pon(kSector, d);
  r.Pon(tabla, bat);
  // The same bytes as at 0: a second call to Pie would draw another random identifier.
  r.Pon(pos, pie);
  r.Tamano = pos + kSector;
  return r;
}

}  // namespace vhd
