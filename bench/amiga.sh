#!/usr/bin/env bash
# Amiga floppies side by side with unadf: a full DD ADF of each file system (made by
# `sectorama create` and filled by `sectorama insert`) listed and extracted whole.
# usage: bench/amiga.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
# RUNS runs are taken, the median kept.
set -euo pipefail
. "$(dirname "$0")/comun.bash"
S=$(realpath "${1:-build/release/sectorama}")
W=${2:-$( [ -d /dev/shm ] && mktemp -d /dev/shm/adfbench.XXXXXX || mktemp -d /tmp/adfbench.XXXXXX)}
RUNS=${RUNS:-5}
for t in unadf python3; do
  command -v "$t" >/dev/null || { echo "amiga bench skipped: $t not installed"; exit 0; }
done
mkdir -p "$W"
cd "$W"
rm -rf fill && mkdir fill
python3 -c "
import os, random
random.seed(3)
for i in range(100):
    open(f'fill/f{i:03d}.bin','wb').write(os.urandom(random.randint(500, 16000)))
"
echo "process start (s): sectorama --help $(mide : "$S" --help)  unadf (usage) $(mide : unadf)"
for fmt in adf adf-ofs; do
  rm -f full.adf
  "$S" create "$fmt" full.adf >/dev/null
  # As many of the files as fit, one insert each until the disk is full.
  for f in fill/*; do "$S" insert full.adf 1 "$f" >/dev/null 2>&1 || break; done
  n=$(unadf -lr full.adf 2>/dev/null | grep -c '  f')
  echo "disk: $fmt, $n files"
  ext_ours() { rm -rf o1 && mkdir o1 && "$S" extract full.adf 1 o1; }
  ext_peer() { rm -rf o2 && mkdir o2 && unadf full.adf -d o2; }
  ext_ours && ext_peer >/dev/null 2>&1
  diff -r o1 o2 >/dev/null || { echo "$fmt: extractions differ" >&2; exit 1; }
  echo "  list (s): sectorama ls -R $(mide : "$S" ls -R full.adf)  unadf -lr $(mide : unadf -lr full.adf)"
  echo "  extract all (s): sectorama extract $(mide : ext_ours)  unadf -d $(mide : ext_peer)"
done
rm -rf "$W"
