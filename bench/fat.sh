#!/usr/bin/env bash
# FAT32 side by side with mtools on one volume: listing, extracting everything,
# inserting one large file and many small files, and the peak memory of listing.
# usage: bench/fat.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
# DIRS and FILES (per directory) size the volume; RUNS runs are taken, the median kept.
set -euo pipefail
. "$(dirname "$0")/comun.bash"
S=$(realpath "${1:-build/release/sectorama}")
W=${2:-$(mktemp -d /tmp/fatbench.XXXXXX)}
DIRS=${DIRS:-200}
FILES=${FILES:-100}
RUNS=${RUNS:-3}
# Extracted trees go to memory when there is a tmpfs, so that disk writeback of one run
# does not land in the next one's time.
O=${OUT:-$( [ -d /dev/shm ] && mktemp -d /dev/shm/fatbench.XXXXXX || echo "$W/out")}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$W"
cd "$W"


if [ ! -f vol.img ]; then
  echo "building the volume ($DIRS directories x $FILES files, four 64 MiB files)" >&2
  rm -rf tree && mkdir tree
  python3 - "$DIRS" "$FILES" <<'EOF'
import os, random, sys
dirs, files = int(sys.argv[1]), int(sys.argv[2])
random.seed(1)
for d in range(dirs):
    p = f"tree/Directory with a long name {d:04d}"
    os.mkdir(p)
    for f in range(files):
        with open(f"{p}/A file with a long name {f:05d}.data", "wb") as o:
            o.write(os.urandom(random.randint(0, 8192)))
for k in range(4):
    with open(f"tree/Large file {k}.bin", "wb") as o:
        o.write(os.urandom(64 << 20))
EOF
  mkfs.fat -C -F 32 -s 8 vol.img $((2 * 1024 * 1024)) >/dev/null
  mcopy -s -i vol.img tree/* ::/
  rm -rf tree
fi
head -c $((50 << 20)) /dev/urandom >big50.bin
rm -rf small && mkdir small
python3 -c "
import os
for i in range(1000):
    open(f'small/small file number {i:04d}.txt','wb').write(os.urandom(100 + i))
"
nfiles=$($S ls -R vol.img | grep -c '^f ')
echo "volume: FAT32, $(du -h --apparent-size vol.img | cut -f1), $nfiles files"

echo "listing (s): sectorama ls -R --json $(mide : "$S" ls -R --json vol.img)" \
     " mdir -/ $(mide : mdir -/ -i vol.img ::/)"
mkdir -p "$O"
echo "extract all (s): sectorama extract $(mide 'rm -rf $O/o1; mkdir $O/o1; sync' "$S" extract vol.img 1 "$O/o1")" \
     " mcopy -s $(mide 'rm -rf $O/o2; mkdir $O/o2; sync' mcopy -s -n -i vol.img '::/*' "$O/o2")" \
     " cp -r $(mide 'rm -rf $O/o3; sync' cp -r "$O/o1" "$O/o3")"
diff -r "$O/o1" "$O/o2" >/dev/null && echo "  (both extractions identical)"
rm -rf "$O"
echo "insert 50 MiB (s): sectorama insert $(mide 'cp --sparse=always vol.img c.img' "$S" insert c.img 1 big50.bin)" \
     " mcopy $(mide 'cp --sparse=always vol.img c.img' mcopy -i c.img big50.bin ::/)"
echo "insert 1000 small files (s): sectorama insert $(mide 'cp --sparse=always vol.img c.img; mmd -i c.img ::/NEW' "$S" insert c.img 1:NEW small/*)" \
     " mcopy $(mide 'cp --sparse=always vol.img c.img; mmd -i c.img ::/NEW' mcopy -i c.img small/* ::/NEW/)"
fsck.fat -n c.img >/dev/null && echo "  (fsck.fat clean after mcopy run)"
cp --sparse=always vol.img c.img; mmd -i c.img ::/NEW; "$S" insert c.img 1:NEW small/*
fsck.fat -n c.img >/dev/null && echo "  (fsck.fat clean after sectorama insert)"
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {print $2 / 1024 " MiB"}'; }
echo "peak RSS listing: sectorama $(rss "$S" ls -R --json vol.img)  mdir $(rss mdir -/ -i vol.img ::/)"
rm -f c.img

# One directory of 20,000 long-named entries (near FAT's 65,536-slot limit), filled by
# sectorama in one command: listing must stay linear in the directory's size.
rm -rf many && mkdir many
python3 -c "
for i in range(20000):
    open(f'many/long name number {i:05d}.txt','w').write(str(i))
"
rm -f one.img
mkfs.fat -C -F 32 one.img $((512 * 1024)) >/dev/null
mmd -i one.img ::/BIG
echo "insert 20,000 files into one directory (s): sectorama $(mide "cp --sparse=always one.img c1.img" "$S" insert c1.img 1:BIG many/*)"
fsck.fat -n c1.img >/dev/null && echo "  (fsck.fat clean)"
echo "list that directory (s): sectorama ls -R --json $(mide : "$S" ls -R --json c1.img)  mdir -/ $(mide : mdir -/ -i c1.img ::/)"
rm -rf many c1.img one.img
