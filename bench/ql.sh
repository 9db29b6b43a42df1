#!/usr/bin/env bash
# Extraction benchmark of the QubIDE file system: a 100 MiB partition with 2,000 files
# (bench/ql_volume.py), opened and extracted whole by the command-line tool, against
# reading the image once. Usage: bench/ql.sh [SECTORAMA] [WORKDIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/release/sectorama}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
img=$work/bench-ql.img
python3 "$here/ql_volume.py" "$img"
t() {
  local s e
  s=$(date +%s%N); "$@"; e=$(date +%s%N)
  printf '%d.%03d' $(((e - s) / 1000000000)) $((((e - s) / 1000000) % 1000))
}
cat "$img" > /dev/null  # warm the page cache once
for run in 1 2 3; do
  rm -rf "$work/out" && mkdir "$work/out"
  c=$(t sh -c "cat '$img' > /dev/null")
  w=$(t sh -c "cat '$img' > '$work/copy.img'")
  l=$(t sh -c "'$bin' --edition img-ql-en ls -R '$img' > /dev/null")
  x=$(t "$bin" --edition img-ql-en extract "$img" 1 "$work/out")
  b=$(t sh -c "'$bin' --edition img-ql-en cat '$img' 1:big_dat > /dev/null")
  rm -rf "$work/out2"
  k=$(t cp -r "$work/out" "$work/out2")
  echo "run $run: cat>null ${c}s  cat>file ${w}s  open+ls ${l}s  extract-all ${x}s" \
       "cat-56MiB-file ${b}s  cp-r-of-the-tree ${k}s"
done
echo "files extracted: $(find "$work/out" -type f | wc -l), bytes: $(du -sb "$work/out" | cut -f1)"
# Requests of the large file's extraction: big runs, not sector by sector.
if command -v strace > /dev/null; then
  strace -e trace=pread64 -o "$work/st.txt" "$bin" --edition img-ql-en cat "$img" 1:big_dat > /dev/null
  echo "pread64 calls for the 56 MiB file: $(wc -l < "$work/st.txt")" \
       "(of 2 MiB: $(grep -c '= 2097152$' "$work/st.txt"))"
fi
rm -rf "$work/copy.img" "$work/out2"
