#!/usr/bin/env bash
# Read disc and Write disc of a 1 GiB loop device side by side with dd bs=1M, with the
# same flags on both sides: reads through the page cache into a file flushed at the
# end (dd conv=fsync), writes straight to the device and flushed (dd oflag=direct
# conv=fsync). Needs root for losetup. Runs alternate; the median of RUNS is kept.
# usage: bench/disco.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
set -euo pipefail
S=$(realpath "${1:-build/release/sectorama}")
W=${2:-$(mktemp -d /tmp/discobench.XXXXXX)}
RUNS=${RUNS:-7}
# Where Read disc writes its image: the work folder (a disk), or OUT (say /dev/shm, to
# leave the host disk's writeback out of the figures).
O=${OUT:-$W}
MIB=${MIB:-1024}
mkdir -p "$W"
cd "$W"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seg() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  awk "BEGIN {printf \"%.3f\\n\", $t1 - $t0}"
}

[ -f disco.bin ] || head -c $((MIB << 20)) /dev/urandom >disco.bin
[ -f imagen.img ] || head -c $((MIB << 20)) /dev/urandom >imagen.img
L=$(losetup -f --show disco.bin 2>/dev/null) || { echo "losetup refused: no loop device here"; exit 0; }
trap 'losetup -d "$L"' EXIT

: >leer_s; : >leer_dd; : >escribir_s; : >escribir_dd
# Each read starts with the device's own cache dropped, so that neither side reads
# what the other one left there; the order of the two sides alternates between runs.
fresco() { rm -f "$O/copia.img"; sync; blockdev --flushbufs "$L"; }
leer_s() { fresco; seg "$S" read-disc "$L" "$O/copia.img" >>leer_s; }
leer_dd() { fresco; seg dd if="$L" of="$O/copia.img" bs=1M conv=fsync >>leer_dd; }
escribir_s() { seg "$S" write-disc imagen.img "$L" >>escribir_s; }
escribir_dd() { seg dd if=imagen.img of="$L" bs=1M oflag=direct conv=fsync >>escribir_dd; }
for i in $(seq "$RUNS"); do
  if [ $((i % 2)) = 1 ]; then
    leer_s; leer_dd; escribir_s; escribir_dd
  else
    leer_dd; leer_s; escribir_dd; escribir_s
  fi
done
cmp -s imagen.img "$L" || { echo "the device does not hold the image"; exit 1; }
fresco; "$S" read-disc "$L" "$O/copia.img"
cmp -s imagen.img "$O/copia.img" || { echo "the copy is not the device's image"; exit 1; }
rm -f "$O/copia.img"
ls=$(median <leer_s); ld=$(median <leer_dd); es=$(median <escribir_s); ed=$(median <escribir_dd)
echo "device: $MIB MiB loop device; image file in $O; median of $RUNS runs (seconds)"
printf '%-12s %10s %10s %8s\n' "" sectorama "dd bs=1M" ratio
printf '%-12s %10s %10s %8s\n' read-disc "$ls" "$ld" "$(awk "BEGIN {printf \"%.2f\", $ls / $ld}")"
printf '%-12s %10s %10s %8s\n' write-disc "$es" "$ed" "$(awk "BEGIN {printf \"%.2f\", $es / $ed}")"
