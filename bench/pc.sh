#!/usr/bin/env bash
# Reading a whole dynamic VHD: through the model (bench/pc_lee) against
# `qemu-img convert -O raw`, side by side in one run, warm cache, median of RUNS.
# Usage: bench/pc.sh [SIZE_MIB] [RUNS]     (defaults 512 and 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-512}
runs=${2:-5}
build="$root/build/release"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target sectorama_lib >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
libs=$(pkg-config --libs libzip 2>/dev/null || true)
g++ -O2 -std=c++20 -I"$root" "$root/bench/pc_lee.cpp" "$build/libsectorama_lib.a" $libs -lz -o "$work/pc_lee"

# A disk three quarters full: 2 MiB blocks of random data, every fourth block zero
# (qemu-img leaves those unallocated).
python3 - "$work/disk.raw" "$size" <<'PY'
import os, sys
path, mib = sys.argv[1], int(sys.argv[2])
with open(path, 'wb') as f:
    for b in range(mib // 2):
        f.write(b'\0' * (2 << 20) if b % 4 == 3 else os.urandom(2 << 20))
PY
qemu-img convert -f raw -O vpc -o subformat=dynamic "$work/disk.raw" "$work/disk.vhd"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() {  # runs "$@" once, prints wall seconds
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'
}

# Same result first: the model's bytes equal qemu-img's.
"$work/pc_lee" "$work/disk.vhd" "$work/model.raw" >/dev/null
qemu-img convert -f vpc -O raw "$work/disk.vhd" "$work/qemu.raw"
cmp -n "$(stat -c %s "$work/model.raw")" "$work/model.raw" "$work/qemu.raw"

cat "$work/disk.vhd" >/dev/null  # warm the cache
declare -A t
for i in $(seq "$runs"); do
  t[model]+="$(seconds "$work/pc_lee" "$work/disk.vhd")"$'\n'
  # Outputs are removed untimed first: truncating a large cached file costs as much as
  # writing it, and would be charged to whichever tool opened it.
  rm -f "$work/model.raw" "$work/qemu.raw"
  t[model_out]+="$(seconds "$work/pc_lee" "$work/disk.vhd" "$work/model.raw")"$'\n'
  t[qemu]+="$(seconds qemu-img convert -f vpc -O raw "$work/disk.vhd" "$work/qemu.raw")"$'\n'
  t[qemu_io]+="$(seconds qemu-io -f vpc -r -c "read -q 0 ${size}M" "$work/disk.vhd")"$'\n'
done
echo "disk: ${size} MiB, VHD file $(( $(stat -c %s "$work/disk.vhd") >> 20 )) MiB, medians of $runs"
row() { printf '%-48s %s s\n' "$1" "$(printf '%s' "${t[$2]}" | median)"; }
row "read only: model (bench/pc_lee)" model
row "read only: qemu-io read of the whole disk" qemu_io
row "to a raw file: model (holes for zeros)" model_out
row "to a raw file: qemu-img convert -O raw" qemu
