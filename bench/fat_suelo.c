// The floor of opening a FAT32 volume: read the boot sector, the first FAT and every
// directory cluster (contiguous clusters in one read) and scan every 32-byte entry,
// building nothing. What a tree-building opener cannot beat.
// usage: fat_suelo IMAGE   (prints directories, files and long-name slots seen)
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static uint32_t le16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }
static uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  uint8_t b[512];
  if (fd < 0 || pread(fd, b, 512, 0) != 512) return 1;
  uint32_t bps = le16(b + 11), spc = b[13], rsvd = le16(b + 14), nfats = b[16];
  uint32_t fatsz = le32(b + 36), root = le32(b + 44), tot = le32(b + 32);
  uint32_t first = rsvd + nfats * fatsz, bpc = bps * spc;
  uint32_t nclus = (tot - first) / spc + 2;
  uint32_t* fat = malloc((size_t)nclus * 4);
  if (pread(fd, fat, (size_t)nclus * 4, (off_t)rsvd * bps) != (ssize_t)nclus * 4) return 1;
  uint32_t* pila = malloc((size_t)nclus * 4);
  uint32_t* cadena = malloc((size_t)nclus * 4);
  uint8_t* buf = malloc((size_t)bpc * 65536 / 16);
  size_t np = 0, dirs = 0, files = 0, lfn = 0;
  pila[np++] = root;
  while (np) {
    uint32_t c = pila[--np], n = 0;
    ++dirs;
    while (c >= 2 && c < nclus && n < 2048) {
      cadena[n++] = c;
      c = fat[c] & 0x0FFFFFFF;
    }
    size_t len = 0;
    for (uint32_t i = 0; i < n;) {
      uint32_t j = i + 1;
      while (j < n && cadena[j] == cadena[j - 1] + 1) ++j;
      off_t off = ((off_t)first + (off_t)(cadena[i] - 2) * spc) * bps;
      if (pread(fd, buf + len, (size_t)(j - i) * bpc, off) < 0) return 1;
      len += (size_t)(j - i) * bpc;
      i = j;
    }
    for (size_t k = 0; k < len; k += 32) {
      const uint8_t* e = buf + k;
      if (e[0] == 0) break;
      if (e[0] == 0xE5 || e[0] == '.') continue;
      if ((e[11] & 0x3F) == 0x0F) {
        ++lfn;
        continue;
      }
      if (e[11] & 0x08) continue;
      if (e[11] & 0x10)
        pila[np++] = le16(e + 26) | le16(e + 20) << 16;
      else
        ++files;
    }
  }
  printf("%zu directories, %zu files, %zu long-name slots\n", dirs, files, lfn);
  return 0;
}
