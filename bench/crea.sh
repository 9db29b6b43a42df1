#!/usr/bin/env bash
# Blank images and the consistency check side by side with dosfstools: create of a
# 2 GiB FAT32 volume against mkfs.fat, check of a filled FAT32 volume against
# fsck.fat -n, and the opening (ls) that now runs the cheap check.
# usage: bench/crea.sh [SECTORAMA] [WORKDIR]   (figures go to standard output)
# The filled volume is bench/fat.sh's vol.img in WORKDIR (built by it when missing, with
# DIRS directories x FILES files). RUNS runs are taken, the median kept.
set -euo pipefail
S=$(realpath "${1:-build/release/sectorama}")
AQUI=$(cd "$(dirname "$0")" && pwd)
W=${2:-$(mktemp -d /tmp/creabench.XXXXXX)}
DIRS=${DIRS:-200}
FILES=${FILES:-100}
RUNS=${RUNS:-5}
export MTOOLS_SKIP_CHECK=1
cd "$(mkdir -p "$W" && realpath "$W")"

# Seconds of a command line (bash's own timer), the median of RUNS runs; PREP runs
# before each.
mide() {
  local prep=$1 TIMEFORMAT=%3R
  shift
  for _ in $(seq "$RUNS"); do
    eval "$prep"
    { time "$@" >/dev/null 2>&1 || true; } 2>&1
  done | sort -n | sed -n "$(((RUNS + 1) / 2))p"
}

if [ ! -f vol.img ]; then
  # bench/fat.sh builds the volume (and measures its own rows on the way).
  echo "building the volume with bench/fat.sh (DIRS=$DIRS x FILES=$FILES)" >&2
  DIRS=$DIRS FILES=$FILES RUNS=1 bash "$AQUI/fat.sh" "$S" "$W" >/dev/null
fi
files=$("$S" ls -R vol.img 1 | wc -l)

echo "| Operation | sectorama | peer |"
echo "|---|---|---|"
echo "| create 2 GiB FAT32 / \`mkfs.fat -C -F 32\` | $(mide 'rm -f a.img' "$S" create fat32 a.img --size 2G) s | $(mide 'rm -f b.img' mkfs.fat -C -F 32 b.img $((2 * 1024 * 1024))) s |"
echo "| check of the filled volume ($files entries) / \`fsck.fat -n\` | $(mide : "$S" check vol.img) s | $(mide : fsck.fat -n vol.img) s |"
echo "| opening and listing it (\`ls -R\`) | $(mide : "$S" ls -R vol.img 1) s | |"
rm -f a.img b.img
