#!/usr/bin/env bash
# ISO 9660 / Joliet side by side with isoinfo and 7z on one image of 20,000 files:
# listing the whole tree, extracting everything, and the peak memory of the listing.
# usage: bench/iso.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
# DIRS and FILES (per directory) size the image; RUNS runs are taken, the median kept.
set -euo pipefail
. "$(dirname "$0")/comun.bash"
S=$(realpath "${1:-build/release/sectorama}")
W=${2:-$(mktemp -d /tmp/isobench.XXXXXX)}
DIRS=${DIRS:-200}
FILES=${FILES:-100}
RUNS=${RUNS:-3}
# Extracted trees go to memory when there is a tmpfs, so that disk writeback of one run
# does not land in the next one's time.
O=${OUT:-$( [ -d /dev/shm ] && mktemp -d /dev/shm/isobench.XXXXXX || echo "$W/out")}
mkdir -p "$W"
cd "$W"


if [ ! -f cd.iso ]; then
  echo "building the image ($DIRS directories x $FILES files, two 48 MiB files)" >&2
  rm -rf tree && mkdir tree
  python3 - "$DIRS" "$FILES" <<'PY'
import os, random, sys
dirs, files = int(sys.argv[1]), int(sys.argv[2])
random.seed(1)
for d in range(dirs):
    p = f"tree/Directory with a long name {d:04d}"
    os.mkdir(p)
    for f in range(files):
        with open(f"{p}/A file with a long name {f:05d}.data", "wb") as o:
            o.write(os.urandom(random.randint(0, 16384)))
for k in range(2):
    with open(f"tree/Large file {k}.bin", "wb") as o:
        o.write(os.urandom(48 << 20))
PY
  genisoimage -quiet -J -r -o cd.iso tree
  rm -rf tree
fi
nfiles=$("$S" ls -R cd.iso | grep -c '^f ')
echo "image: ISO 9660 + Joliet (genisoimage -J -r), $(du -h --apparent-size cd.iso | cut -f1), $nfiles files"

line="listing (s): sectorama ls -R --json $(mide : "$S" ls -R --json cd.iso)"
line+="  sectorama ls -R $(mide : "$S" ls -R cd.iso)  sectorama info (opening only) $(mide : "$S" info cd.iso)"
line+="  isoinfo -f -J $(mide : isoinfo -f -J -i cd.iso)"
command -v 7z >/dev/null && line+="  7z l $(mide : 7z l cd.iso)"
echo "$line"
mkdir -p "$O"
line="extract all (s): sectorama extract $(mide 'rm -rf $O/o1; mkdir $O/o1; sync' "$S" extract cd.iso 1 "$O/o1")"
if command -v 7z >/dev/null; then
  line+="  7z x $(mide 'rm -rf $O/o2; mkdir $O/o2; sync' 7z x -y -o"$O/o2" cd.iso)"
fi
echo "$line"
if [ -d "$O/o2" ]; then
  rm -rf "$O/o2/[BOOT]"
  diff -r "$O/o1" "$O/o2" >/dev/null && echo "  (both extractions identical)"
fi
rm -rf "$O"
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {print $2 / 1024 " MiB"}'; }
line="peak RSS listing: sectorama $(rss "$S" ls -R --json cd.iso)  isoinfo -f $(rss isoinfo -f -J -i cd.iso)"
command -v 7z >/dev/null && line+="  7z l $(rss 7z l cd.iso)"
echo "$line"
