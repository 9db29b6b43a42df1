#!/usr/bin/env bash
# Virtual-machine disks read whole, side by side with qemu-img: each image converted to
# a raw file by `sectorama convert` and by `qemu-img convert -O raw`, outputs compared.
# The raw disk itself is the first line: the floor of the copy without any container.
# usage: bench/contenedores.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
# GIB sizes the random disk (2 by default), TEXTO_MIB the compressible one read from
# compressed QCOW2 and streamOptimized VMDK; RUNS runs are taken, the median kept.
set -euo pipefail
. "$(dirname "$0")/comun.bash"
S=$(realpath "${1:-build/release/sectorama}")
W=${2:-$(mktemp -d /tmp/vmbench.XXXXXX)}
GIB=${GIB:-2}
TEXTO_MIB=${TEXTO_MIB:-512}
RUNS=${RUNS:-3}
# Outputs go to memory when there is a tmpfs, so that the disk writeback of one run does
# not land in the next one's time.
O=${OUT:-$( [ -d /dev/shm ] && mktemp -d /dev/shm/vmbench.XXXXXX || echo "$W/out")}
mkdir -p "$W" "$O"
cd "$W"

if [ ! -f azar.raw ]; then
  echo "building the disks (${GIB} GiB random, ${TEXTO_MIB} MiB of text)" >&2
  head -c "$((GIB << 30))" /dev/urandom > azar.raw
  python3 - "$TEXTO_MIB" <<'PY'
import random, sys
random.seed(1)
w = [''.join(random.choice('abcdefghij') for _ in range(random.randint(2, 9))) for _ in range(5000)]
n, total = 0, int(sys.argv[1]) << 20
with open('texto.raw', 'wb') as o:
    while n < total:
        s = (' '.join(random.choice(w) for _ in range(20000)) + '\n').encode()
        o.write(s)
        n += len(s)
    o.truncate(total)
PY
  for f in qcow2 vmdk vdi vhdx; do qemu-img convert -O "$f" azar.raw "azar.$f"; done
  qemu-img convert -c -O qcow2 texto.raw texto-zlib.qcow2
  qemu-img convert -c -O qcow2 -o compression_type=zstd texto.raw texto-zstd.qcow2
  qemu-img convert -O vmdk -o subformat=streamOptimized texto.raw texto-stream.vmdk
fi

echo "| image | sectorama convert | qemu-img convert -O raw | ratio |"
echo "|---|---|---|---|"
for img in azar.raw azar.qcow2 azar.vmdk azar.vdi azar.vhdx texto-zlib.qcow2 texto-zstd.qcow2 \
           texto-stream.vmdk; do
  a=$(mide 'rm -f $O/s.raw' "$S" convert "$img" "$O/s.raw")
  b=$(mide 'rm -f $O/q.raw' qemu-img convert -O raw "$img" "$O/q.raw")
  cmp -s "$O/s.raw" "$O/q.raw" || { echo "$img: outputs differ" >&2; exit 1; }
  echo "| $img ($(du -h --apparent-size "$img" | cut -f1)) | $a s | $b s | $(awk "BEGIN {printf \"%.2f\", $a / $b}") |"
done
rm -rf "$O"
