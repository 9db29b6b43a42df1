#!/usr/bin/env bash
# The rollback journal's cost: one command inserting many small files, and one inserting
# a large file, by two builds side by side (without and with the journal), on the disk
# the work folder lies on (fdatasync is what costs).
# usage: bench/diario.sh BEFORE AFTER [WORKDIR]   (figures go to standard output)
# RUNS runs are taken, the median kept; FILES sizes the small-file insert.
set -euo pipefail
. "$(dirname "$0")/comun.bash"
A=$(realpath "$1")
D=$(realpath "$2")
W=${3:-$(mktemp -d /tmp/diariobench.XXXXXX)}
RUNS=${RUNS:-5}
FILES=${FILES:-1000}
mkdir -p "$W"
cd "$W"
if [ ! -d pequenos ]; then
  python3 - "$FILES" <<'PY'
import os, random, sys
random.seed(1)
os.mkdir("pequenos")
for i in range(int(sys.argv[1])):
    with open(f"pequenos/A small file with a long name {i:05d}.txt", "wb") as o:
        o.write(os.urandom(random.randint(100, 4000)))
with open("grande.bin", "wb") as o:
    o.write(os.urandom(50 << 20))
PY
  mkfs.fat -C -F 32 -s 8 base.img $((1024 * 1024)) >/dev/null
fi
# Both builds must succeed at both commands before anything is timed.
for s in "$A" "$D"; do
  cp base.img v.img && "$s" insert v.img 1 pequenos/* && "$s" insert v.img 1 grande.bin
  fsck.fat -n v.img >/dev/null
done
prep='cp base.img v.img && sync v.img'
# Bytes written and syncs of one run (strace), beside the time.
cuenta() {
  eval "$prep"
  strace -f -qq -e trace=pwrite64,write,fdatasync,fsync -o traza "$@" >/dev/null 2>&1
  awk '/pwrite64|write\(/ {n=$NF; if (n ~ /^[0-9]+$/) b+=n} /fdatasync|fsync/ {s++}
       END {printf "%.1f MiB written, %d syncs", b/1048576, s}' traza
}
echo "| operation | build | time | writes |"
echo "|---|---|---|---|"
for b in "antes:$A" "diario:$D"; do
  n=${b%%:*} s=${b#*:}
  echo "| insert $FILES small files in one command | $n | $(mide "$prep" "$s" insert v.img 1 pequenos/*) s | $(cuenta "$s" insert v.img 1 pequenos/*) |"
  echo "| insert one 50 MiB file | $n | $(mide "$prep" "$s" insert v.img 1 grande.bin) s | $(cuenta "$s" insert v.img 1 grande.bin) |"
done
