#!/usr/bin/env bash
# NTFS side by side with ntfs-3g's own tools and 7z on one volume of 20,000 files in
# 100 directories (made by mkntfs and filled through ntfs-3g's FUSE mount): listing the
# whole tree and extracting everything.
# usage: bench/ntfs.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
# FILES sizes the volume; RUNS runs are taken, the median kept. Root: FUSE mounts.
set -euo pipefail
S=$(realpath "${1:-build/release/sectorama}")
W=${2:-$(mktemp -d /tmp/ntfsbench.XXXXXX)}
FILES=${FILES:-20000}
RUNS=${RUNS:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
O=${OUT:-$( [ -d /dev/shm ] && mktemp -d /dev/shm/ntfsbench.XXXXXX || echo "$W/out")}
mkdir -p "$W"
cd "$W"

# Median wall-clock seconds of RUNS runs of a command line; PREP runs before each.
mide() {
  local prep=$1 cmd=$2 ts=()
  for _ in $(seq "$RUNS"); do
    eval "$prep"
    ts+=("$( { TIMEFORMAT=%R; time eval "$cmd" >/dev/null 2>&1; } 2>&1 )")
  done
  printf '%s\n' "${ts[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"
}

if [ ! -f vol.img ]; then
  echo "building the volume ($FILES files of 0-16 KB)" >&2
  rm -rf src && bash "$ROOT/tests/filesystems/ntfs/llena_volumen.sh" muchos vol.img src mnt "$FILES"
fi
echo "volume: $(du -h --apparent-size vol.img | cut -f1), $(find src -type f | wc -l) files"

printf '| %s | %s |\n' "Operation" "seconds"
printf '|---|---|\n'
printf '| sectorama ls -R --json | %s |\n' "$(mide : "'$S' ls -R --json vol.img")"
printf '| ntfsls -R -l | %s |\n' "$(mide : "ntfsls -R -l vol.img")"
if command -v 7z >/dev/null; then
  printf '| 7z l | %s |\n' "$(mide : "7z l vol.img")"
fi
if command -v fls >/dev/null; then
  printf '| fls -r | %s |\n' "$(mide : "fls -r vol.img")"
fi
printf '| sectorama extract (everything) | %s |\n' \
  "$(mide "rm -rf '$O/s' && mkdir -p '$O/s'" "'$S' extract vol.img 1 '$O/s'")"
# ntfscat one file at a time (the tools have no recursive copy out of an image): minutes,
# so one run only.
(cd src && find . -type f | sed 's|^\.||' >"$W/lista")
printf '| ntfscat of every file (one run) | %s |\n' \
  "$(RUNS=1 mide "rm -rf '$O/c' && mkdir -p '$O/c'" \
    "while IFS= read -r f; do mkdir -p \"\$(dirname '$O/c'\"\$f\")\"; ntfscat vol.img \"\$f\" >'$O/c'\"\$f\"; done <'$W/lista'")"
if command -v 7z >/dev/null; then
  printf '| 7z x | %s |\n' "$(mide "rm -rf '$O/z'" "7z x -o'$O/z' vol.img")"
fi
if mkdir -p mnt && ntfs-3g -o ro vol.img mnt 2>/dev/null; then
  printf '| ntfs-3g mount + cp -r | %s |\n' "$(mide "rm -rf '$O/m'" "cp -r mnt '$O/m'")"
  umount mnt
fi
# Every byte the same as what went in (the system files left aside).
diff -r src "$O/s" -x '$*' >/dev/null && echo "extraction identical to the source tree" ||
  echo "EXTRACTION DIFFERS"
/usr/bin/time -f '%M' "$S" ls -R --json vol.img 2>"$W/rss" >/dev/null
echo "peak RSS of the listing: $(( $(tail -1 "$W/rss") / 1024 )) MiB"
rm -rf "$O"
