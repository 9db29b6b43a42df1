#!/usr/bin/env python3
"""Writes the sample image that `make run` opens: a small QL hard disk (QubIDE).

Sector 0 holds the QL partition table, which is also the header of the first volume.
Two volumes of 512-byte blocks: the first with files in the root, a directory WORK and
a nested directory WORK_GAMES; the second with a directory ARCHIVE. Every QubIDE file
begins with its 64-byte QDOS header; the program files carry type 1 (executable) and
their data space. All numbers big-endian.
"""
import struct
import sys

SECTOR = 512
MAP_OWNER = 0xFE00  # owner word of the map's own blocks


def qdos_header(length, ftype, name, number, par0=0, date=0):
    raw = name.encode("cp1252")
    h = struct.pack(">IBBII", length, 0, ftype, par0, 0)
    h += struct.pack(">H", len(raw)) + raw.ljust(36, b"\0")
    h += struct.pack(">IHHI", date, 0, number, 0)
    assert len(h) == 64
    return h


class Volume:
    """A QubIDE volume of `blocks` one-sector blocks laid out by hand."""

    def __init__(self, blocks, map_blocks):
        self.blocks = blocks
        self.data = bytearray(blocks * SECTOR)
        self.data[0:4] = b"QLW1"
        struct.pack_into(">H", self.data, 24, blocks)
        struct.pack_into(">H", self.data, 32, 1)  # sectors per block
        struct.pack_into(">H", self.data, 48, map_blocks)
        for b in range(blocks):
            self.set_map(b, 0xFF00, 0)  # free: FF 00 00 00
        for b in range(map_blocks):
            self.set_map(b, MAP_OWNER, b)
        self.dirs = {}
        root = self.take()
        self.set_map(root, 0, 0)
        self.dirs[0] = {"blocks": [root], "slots": 0}
        struct.pack_into(">I", self.data, root * SECTOR, 64)

    def set_map(self, block, owner, index):
        struct.pack_into(">HH", self.data, 256 + 4 * block, owner, index)

    def is_free(self, block):
        return self.data[256 + 4 * block] == 0xFF

    def take(self):
        for b in range(self.blocks):
            if self.is_free(b):
                return b
        raise SystemExit("sample volume full")

    def add_slot(self, parent, record):
        d = self.dirs[parent]
        d["slots"] += 1
        pos = d["slots"] * 64
        block = d["blocks"][pos // SECTOR]
        at = block * SECTOR + pos % SECTOR
        self.data[at:at + 64] = record
        first = d["blocks"][0] * SECTOR
        struct.pack_into(">I", self.data, first, (d["slots"] + 1) * 64)

    def add_file(self, parent, name, body, ftype=0, par0=0):
        length = 64 + len(body)
        count = (length + SECTOR - 1) // SECTOR
        first = self.take()
        blocks = []
        for i in range(count):
            b = self.take()
            self.set_map(b, first, i)
            blocks.append(b)
        header = qdos_header(length, ftype, name, first, par0, 0x5A000000)
        content = header + body
        for i, b in enumerate(blocks):
            piece = content[i * SECTOR:(i + 1) * SECTOR]
            self.data[b * SECTOR:b * SECTOR + len(piece)] = piece
        self.add_slot(parent, header)

    def add_dir(self, parent, name, blocks=2):
        first = self.take()
        own = []
        for i in range(blocks):
            b = self.take()
            self.set_map(b, first, i)
            own.append(b)
        struct.pack_into(">I", self.data, first * SECTOR, 64)
        self.data[first * SECTOR + 5] = 255
        self.dirs[first] = {"blocks": own, "slots": 0}
        self.add_slot(parent, qdos_header(blocks * SECTOR, 255, name, first))
        return first

    def finish(self):
        free = sum(1 for b in range(self.blocks) if self.is_free(b))
        struct.pack_into(">H", self.data, 20, free)
        return bytes(self.data)


def text(lines):
    return ("\n".join(lines) + "\n").encode("ascii")


def main(path):
    one = Volume(256, 3)
    one.add_file(0, "README_txt", text(["Sample QL hard disk.", "Two partitions, nested directories."]))
    one.add_file(0, "boot", text(["10 PRINT \"HELLO\"", "20 LRUN win1_WORK_prog_exe"]))
    work = one.add_dir(0, "WORK")
    one.add_file(work, "WORK_letter_txt", text(["Dear reader,"] + ["line %d" % i for i in range(60)]))
    one.add_file(work, "WORK_prog_exe", bytes(range(256)) * 6, ftype=1, par0=4096)
    games = one.add_dir(work, "WORK_GAMES")
    one.add_file(games, "WORK_GAMES_chess_bas", text(["100 REM chess"] * 20))

    two = Volume(128, 2)
    arch = two.add_dir(0, "ARCHIVE")
    two.add_file(arch, "ARCHIVE_notes_txt", text(["kept notes"] * 10))
    two.add_file(0, "data_dat", bytes(1500))

    unit = 16
    second_start = 256 // unit  # in units: sector 256
    disk = bytearray(one.finish()) + bytearray(two.finish())
    # The table in sector 0: entry 0 (offset 48) shares its first word with the first
    # volume's map size and starts at 0; entry 1 (offset 52) is the second volume.
    struct.pack_into(">H", disk, 28, unit)
    struct.pack_into(">HH", disk, 52, 1, second_start)
    with open(path, "wb") as f:
        f.write(disk)


if __name__ == "__main__":
    main(sys.argv[1])
