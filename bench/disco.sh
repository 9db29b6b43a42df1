#!/usr/bin/env bash
# Read disc and Write disc of a 1 GiB loop device side by side with dd bs=1M, with the
# same flags on both sides: reads through the page cache into a file flushed at the
# end (dd conv=fsync), writes straight to the device and flushed (dd oflag=direct
# conv=fsync). Needs root for losetup. Runs alternate; the median of RUNS is kept.
# usage: bench/disco.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
set -euo pipefail
S=$(realpath "${1:-build/release/sectorama}")
W=${2:-$(mktemp -d /tmp/discobench.XXXXXX)}
RUNS=${RUNS:-5}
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
for _ in $(seq "$RUNS"); do
  rm -f copia.img; seg "$S" read-disc "$L" copia.img >>leer_s
  rm -f copia.img; seg dd if="$L" of=copia.img bs=1M conv=fsync >>leer_dd
  seg "$S" write-disc imagen.img "$L" >>escribir_s
  seg dd if=imagen.img of="$L" bs=1M oflag=direct conv=fsync >>escribir_dd
done
cmp -s imagen.img "$L" || { echo "the device does not hold the image"; exit 1; }
rm -f copia.img
ls=$(median <leer_s); ld=$(median <leer_dd); es=$(median <escribir_s); ed=$(median <escribir_dd)
echo "device: $MIB MiB loop device; median of $RUNS runs (seconds)"
printf '%-12s %10s %10s %8s\n' "" sectorama "dd bs=1M" ratio
printf '%-12s %10s %10s %8s\n' read-disc "$ls" "$ld" "$(awk "BEGIN {printf \"%.2f\", $ls / $ld}")"
printf '%-12s %10s %10s %8s\n' write-disc "$es" "$ed" "$(awk "BEGIN {printf \"%.2f\", $es / $ed}")"
