#!/usr/bin/env bash
# `sectorama mount` side by side with mtools and the kernel's own FAT driver on one
# FAT32 volume: copying the whole tree out with cp -r, and cat of one 64 MiB file
# (against cat of the same bytes from a host file). Needs root and FUSE.
# usage: bench/mount.sh [SECTORAMA] [WORKDIR]; DIRS x FILES size the volume, RUNS runs.
set -euo pipefail
. "$(dirname "$0")/comun.bash"
S=$(realpath "${1:-build/release/sectorama}")
W=${2:-$(mktemp -d /tmp/mountbench.XXXXXX)}
DIRS=${DIRS:-200}
FILES=${FILES:-100}
RUNS=${RUNS:-3}
O=$( [ -d /dev/shm ] && mktemp -d /dev/shm/mountbench.XXXXXX || echo "$W/out")
export MTOOLS_SKIP_CHECK=1
mkdir -p "$W" && cd "$W"


if [ ! -f vol.img ]; then
  echo "building the volume ($DIRS directories x $FILES files, one 64 MiB file)" >&2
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
            o.write(os.urandom(random.randint(0, 8192)))
with open("tree/Large file.bin", "wb") as o:
    o.write(os.urandom(64 << 20))
PY
  mkfs.fat -C -F 32 -s 8 vol.img $((1024 * 1024)) >/dev/null
  mcopy -s -i vol.img tree/* ::/
  cp tree/"Large file.bin" large.bin
  rm -rf tree
fi
mkdir -p fuse kern
"$S" mount vol.img:1 fuse
trap 'fusermount3 -u fuse 2>/dev/null; umount kern 2>/dev/null' EXIT
# The kernel's FAT driver, where this machine has it.
kernel=no
if mount -o loop,ro vol.img kern 2>/dev/null; then
  kernel=yes
  diff -r fuse kern >/dev/null && echo "the mount and the kernel's view agree" >&2
fi
cat large.bin >/dev/null
echo "| work | sectorama mount | peer |"
echo "|---|---|---|"
t_fuse=$(mide "rm -rf $O/x" cp -r fuse "$O/x")
t_kern="(no vfat driver here)"
[ $kernel = yes ] && t_kern="$(mide "rm -rf $O/x" cp -r kern "$O/x") s"
t_mt=$(mide "rm -rf $O/x && mkdir $O/x" mcopy -s -n -i vol.img '::/*' "$O/x")
echo "| cp -r of 20,000 files out | $t_fuse s | kernel loop mount $t_kern; mcopy -s $t_mt s |"
c_fuse=$(mide "sync" cat "fuse/Large file.bin")
c_host=$(mide "true" cat large.bin)
echo "| cat of a 64 MiB file | $c_fuse s | host file (page cache) $c_host s |"
rm -rf "$O"
