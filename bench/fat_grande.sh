#!/usr/bin/env bash
# FAT32 at 100,000 files, side by side with mtools (and cp -r, and a bare C reader of
# the FAT and every directory cluster: the floor of opening) in one run.
# usage: bench/fat_grande.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
# The volume (2 GiB, 200 directories of 500 long-named files of 0-8 KiB plus four
# 64 MiB files, made by mkfs.fat + mcopy) is built once in WORKDIR and kept.
# RUNS runs per figure, the median kept. EXT4 (a directory on ext4) and SHM (on a
# tmpfs) take the extractions.
set -euo pipefail
. "$(dirname "$0")/comun.bash"
MIDE_DECIMALES=4
root=$(cd "$(dirname "$0")/.." && pwd)
S=$(realpath "${1:-$root/build/release/sectorama}")
W=${2:-/tmp/fatgrande}
RUNS=${RUNS:-5}
EXT4=${EXT4:-$W/ext4}
SHM=${SHM:-/dev/shm/fatgrande}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$W" "$EXT4" "$SHM"
cd "$W"

rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {printf "%.1f MiB", $2 / 1024}'; }

if [ ! -f vol.img ]; then
  echo "building the volume (200 x 500 files, four 64 MiB files)" >&2
  rm -rf tree && mkdir tree
  python3 - <<'PY'
import os, random
random.seed(1)
for d in range(200):
    p = f"tree/Directory with a long name {d:04d}"
    os.mkdir(p)
    for f in range(500):
        with open(f"{p}/A file with a long name {f:05d}.data", "wb") as o:
            o.write(os.urandom(random.randint(0, 8192)))
for k in range(4):
    with open(f"tree/Large file {k}.bin", "wb") as o:
        o.write(os.urandom(64 << 20))
PY
  mkfs.fat -C -F 32 -s 8 vol.img $((2 * 1024 * 1024)) >/dev/null
  mcopy -s -i vol.img tree/* ::/
  rm -rf tree
fi
cc -O2 -o suelo "$root/bench/fat_suelo.c"
build=$(dirname "$S")
if [ -f "$build/libsectorama_lib.a" ]; then
  libs=$(pkg-config --libs libzip 2>/dev/null || true)
  g++ -O2 -std=c++20 -I"$root" "$root/bench/abre.cpp" "$build/libsectorama_lib.a" $libs -lz -o abre
fi
cat vol.img >/dev/null  # warm cache
D="Directory with a long name 0100"
F="A file with a long name 00000.data"
echo "volume: $(./suelo vol.img)"

echo "== opening"
echo "floor (C reader of the FAT and every directory cluster): $(mide : ./suelo vol.img) s"
[ -x abre ] && echo "tree building in-process (entries, best s, first s, bytes/entry, freeing s): $(./abre vol.img $RUNS)"
echo "info: sectorama $(mide : "$S" info vol.img)  minfo $(mide : minfo -i vol.img)"
echo "ls of one directory: sectorama $(mide : "$S" ls vol.img "1:$D")  mdir $(mide : mdir -i vol.img "::/$D")"
fresh='cp --sparse=always vol.img c.img'
echo "rm -r of a 500-file directory: sectorama $(mide "$fresh" "$S" rm -r c.img "1:$D")  mdeltree $(mide "$fresh" mdeltree -i c.img "::/$D")"
echo "rename: sectorama $(mide "$fresh" "$S" rename c.img "1:$D/$F" renamed.data)  mren $(mide "$fresh" mren -i c.img "::/$D/$F" renamed.data)"
echo 'a small file' >small.txt
echo "insert one small file: sectorama $(mide "$fresh" "$S" insert c.img "1:$D" small.txt)  mcopy $(mide "$fresh" mcopy -i c.img small.txt "::/$D/")"

echo "== listing"
echo "ls -R: sectorama $(mide : "$S" ls -R vol.img)  --json $(mide : "$S" ls -R --json vol.img)  mdir -/ $(mide : mdir -/ -i vol.img ::/)"
echo "peak RSS: sectorama ls -R $(rss "$S" ls -R vol.img)  --json $(rss "$S" ls -R --json vol.img)  mdir -/ $(rss mdir -/ -i vol.img ::/)"
echo "output bytes: sectorama ls -R $("$S" ls -R vol.img | wc -c)  --json $("$S" ls -R --json vol.img | wc -c)"

echo "== extraction"
for o in "$SHM" "$EXT4"; do
  fs=$(df --output=fstype "$o" | tail -1)
  echo "extract all to $fs: sectorama $(mide "rm -rf $o/o1; mkdir $o/o1; sync" "$S" extract vol.img 1 "$o/o1")" \
       " mcopy -s $(mide "rm -rf $o/o2; mkdir $o/o2; sync" mcopy -s -n -i vol.img '::/*' "$o/o2")" \
       " cp -r $(mide "rm -rf $o/o3; sync" cp -r "$o/o1" "$o/o3")"
  diff -r "$o/o1" "$o/o2" >/dev/null && echo "  (both extractions identical)"
  rm -rf "$o/o1" "$o/o2" "$o/o3"
done

echo "== inserting"
head -c $((50 << 20)) /dev/urandom >big50.bin
[ -f empty.img ] || mkfs.fat -C -F 32 empty.img $((512 * 1024)) >/dev/null
echo "insert 50 MiB into an empty 512 MiB FAT32: sectorama $(mide 'cp --sparse=always empty.img e.img' "$S" insert e.img 1 big50.bin)" \
     " mcopy $(mide 'cp --sparse=always empty.img e.img' mcopy -i e.img big50.bin ::/)"
echo "insert 50 MiB into the 100,000-file volume: sectorama $(mide "$fresh" "$S" insert c.img 1 big50.bin)" \
     " mcopy $(mide "$fresh" mcopy -i c.img big50.bin ::/)"
cmp <(mtype -i e.img ::/big50.bin) big50.bin && echo "  (the file reads back whole)"
if [ ! -d many ]; then
  mkdir many
  python3 -c "
for i in range(32766):
    open(f'many/file{i:05d}.txt','w').write(str(i))
"
fi
mmd -i empty.img ::/BIG 2>/dev/null || true
for n in 8192 16384 32766; do
  echo "insert $n long names (file%05d.txt) into one directory in one command: sectorama $(mide 'cp --sparse=always empty.img e.img' "$S" insert e.img 1:BIG $(ls -d many/* | head -$n))"
done
fsck.fat -n e.img >/dev/null && echo "  (fsck.fat clean)"
echo "mcopy of 500 of them: $(RUNS=1 mide 'cp --sparse=always empty.img e.img' mcopy -i e.img $(ls -d many/* | head -500) ::/BIG/)"
rm -f c.img e.img
