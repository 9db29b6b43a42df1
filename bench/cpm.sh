#!/usr/bin/env bash
# CP/M side by side with cpmtools on full CPC data and PCW 180K discs: opening, listing
# and extracting everything, and inserting 60 small files in one command.
# usage: bench/cpm.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
# RUNS runs are taken, the median kept.
set -euo pipefail
. "$(dirname "$0")/comun.bash"
S=$(realpath "${1:-build/release/sectorama}")
# Work in memory when there is a tmpfs, so that disk writeback of one run does not
# land in the next one.
W=${2:-$( [ -d /dev/shm ] && mktemp -d /dev/shm/cpmbench.XXXXXX || mktemp -d /tmp/cpmbench.XXXXXX)}
RUNS=${RUNS:-5}
for t in dskform cpmls cpmcp fsck.cpm python3; do
  command -v "$t" >/dev/null || { echo "cpm bench skipped: $t not installed"; exit 0; }
done
mkdir -p "$W"
cd "$W"


rm -rf small && mkdir small
python3 -c "
import os
for i in range(60):
    open(f'small/f{i:02d}.dat','wb').write(os.urandom(100 + 37 * i))
"
# What starting each program costs, apart from any work: sectorama loads libzip and
# its crypto library, cpmtools libdsk.
echo "process start (s): sectorama --help $(mide : "$S" --help)  cpmls (usage) $(mide : cpmls)"
for fmt in cpcdata:edsk pcw:dsk; do
  def=${fmt%%:*} typ=${fmt##*:}
  lib=$def; [ "$def" = pcw ] && lib=pcw180
  rm -f full.img empty.img
  dskform -type "$typ" -format "$lib" empty.img >/dev/null 2>&1
  cp empty.img full.img
  # Files of 1-6 KiB in users 0 and 1 until the disc is full.
  python3 -c "
import os, random
random.seed(7)
os.makedirs('fill', exist_ok=True)
for i in range(60):
    open(f'fill/g{i:02d}.bin','wb').write(os.urandom(random.randint(1024, 6144)))
"
  for f in fill/*; do
    u=$(( 10#${f//[^0-9]/} % 2 ))
    cpmcp -f "$def" -T "$typ" full.img "$f" "$u:$(basename "$f")" 2>/dev/null || break
  done
  rm -rf fill
  n=$("$S" ls full.img | wc -l)
  echo "disc: $def ($typ), $n files"
  list_ours() { "$S" ls full.img; }
  ext_ours() { rm -rf o1 && mkdir o1 && "$S" extract full.img 1 o1; }
  ext_peer() {
    rm -rf o2 && mkdir o2 && cpmls -f "$def" -T "$typ" full.img >/dev/null &&
      cpmcp -f "$def" -T "$typ" full.img '0:*' o2/ && mkdir -p o2/u1 &&
      cpmcp -f "$def" -T "$typ" full.img '1:*' o2/u1/
  }
  echo "  open + list + extract all (s): sectorama $(mide : ext_ours)  cpmls + cpmcp $(mide : ext_peer)"
  echo "  open + list (s): sectorama ls $(mide : list_ours)  cpmls $(mide : cpmls -f "$def" -T "$typ" full.img)"
  echo "  insert 60 small files (s): sectorama insert $(mide 'cp empty.img c.img' "$S" insert c.img 1 small/*)" \
       " cpmcp $(mide 'cp empty.img c.img' cpmcp -f "$def" -T "$typ" c.img small/* 0:)"
  cp empty.img c.img && "$S" insert c.img 1 small/* &&
    fsck.cpm -n -f "$def" -T "$typ" c.img >/dev/null && echo "  (fsck.cpm clean after sectorama insert)"
done
rm -rf small o1 o2 c.img full.img empty.img
