#!/usr/bin/env python3
"""Writes a QubIDE disk for the extraction benchmark: one partition of about 100 MiB
(2 KiB blocks) holding 2,000 files in 20 directories plus one large file.

Usage: ql_volume.py IMAGE
"""
import os
import struct
import sys

SECTOR = 512
SPB = 4                      # sectors per block
BLOCK = SPB * SECTOR
TOTAL = 51200                # blocks: 100 MiB
MAP_BLOCKS = (256 + 4 * TOTAL + BLOCK - 1) // BLOCK


def header(length, ftype, name, number):
    raw = name.encode("ascii")
    return (struct.pack(">IBBII", length, 0, ftype, 0, 0) + struct.pack(">H", len(raw)) +
            raw.ljust(36, b"\0") + struct.pack(">IHHI", 0, 0, number, 0))


def main(path):
    img = bytearray(TOTAL * BLOCK)
    mapa = bytearray(4 * TOTAL)
    nxt = 0

    def take(count, owner=None):
        nonlocal nxt
        first = nxt
        for i in range(count):
            struct.pack_into(">HH", mapa, 4 * (nxt + i), first if owner is None else owner, i)
        nxt += count
        return first

    take(MAP_BLOCKS, 0xFE00)
    root = take(2, 0)
    root_slots = []
    rnd = os.urandom(4 << 20)

    def write_file(name, size):
        length = 64 + size
        count = (length + BLOCK - 1) // BLOCK
        first = take(count)
        h = header(length, 0, name, first)
        at = first * BLOCK
        img[at:at + 64] = h
        pos, end = at + 64, at + 64 + size
        while pos < end:
            n = min(len(rnd), end - pos)
            img[pos:pos + n] = rnd[:n]
            pos += n
        return h

    for d in range(20):
        dname = "DIR%02d" % d
        files = 100 if d < 19 else 99  # 1,999 files here, the large one makes 2,000
        dblocks = ((files + 1) * 64 + BLOCK - 1) // BLOCK
        dfirst = take(dblocks)
        slots = [write_file("%s_file%03d_dat" % (dname, i), 2000 + (i * 7919 + d * 104729) % 36000)
                 for i in range(files)]
        content = struct.pack(">I", (files + 1) * 64) + bytes(60)
        content = bytearray(content)
        content[5] = 255
        for s in slots:
            content += s
        img[dfirst * BLOCK:dfirst * BLOCK + len(content)] = content
        root_slots.append(header(dblocks * BLOCK, 255, dname, dfirst))
    root_slots.append(write_file("big_dat", 56 << 20))
    rc = bytearray(struct.pack(">I", (len(root_slots) + 1) * 64) + bytes(60))
    for s in root_slots:
        rc += s
    img[root * BLOCK:root * BLOCK + len(rc)] = rc
    for b in range(nxt, TOTAL):
        struct.pack_into(">I", mapa, 4 * b, 0xFF000000)
    img[0:4] = b"QLW1"
    struct.pack_into(">H", img, 20, TOTAL - nxt)
    struct.pack_into(">H", img, 24, TOTAL)
    struct.pack_into(">H", img, 28, 1)
    struct.pack_into(">H", img, 32, SPB)
    struct.pack_into(">H", img, 48, MAP_BLOCKS)  # also table entry 0 (start 0)
    img[256:256 + len(mapa)] = mapa
    with open(path, "wb") as f:
        f.write(img)
    print("%s: %d blocks used of %d" % (path, nxt, TOTAL), file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1])
