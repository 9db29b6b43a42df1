#!/usr/bin/env bash
# Makes the NTFS volumes the tests and the bench read, with mkntfs and ntfs-3g's FUSE
# mount, keeping a host copy of everything put in.
#   llena_volumen.sh arbol IMG SRC MNT     directories, names, sizes, a hard link, sparse
#                                          and compressed files, a file fragmented into
#                                          holes left by deleted files (attribute list)
#   llena_volumen.sh grande IMG MNT N      one directory of N empty files "f000000"...
#   llena_volumen.sh muchos IMG SRC MNT N  N small files in 100 directories
# Exit 3 when the volume cannot be mounted here.
set -e
MODO=$1; shift
monta() { mkdir -p "$2"; ntfs-3g "$1" "$2" || exit 3; trap "umount '$2' 2>/dev/null || true" EXIT; }
if [ "$MODO" = grande ]; then
  IMG=$1; MNT=$2; N=$3
  truncate -s $((N / 256 + 64))M "$IMG"; mkntfs -F -q -f "$IMG" >/dev/null 2>&1
  monta "$IMG" "$MNT"
  mkdir "$MNT/big"
  python3 -c "
import os, sys
d = sys.argv[1]
for i in range(int(sys.argv[2])): os.close(os.open(d + '/f%06d' % i, os.O_CREAT | os.O_WRONLY))
" "$MNT/big" "$N"
  umount "$MNT"; trap - EXIT
  exit 0
fi
if [ "$MODO" = muchos ]; then
  IMG=$1; SRC=$2; MNT=$3; N=$4
  python3 -c "
import os, random, sys
s, n = sys.argv[1], int(sys.argv[2]); r = random.Random(3)
for i in range(n):
    d = os.path.join(s, 'dir%02d' % (i % 100)); os.makedirs(d, exist_ok=True)
    open(os.path.join(d, 'file %05d.dat' % i), 'wb').write(r.randbytes(r.randrange(0, 16000)))
" "$SRC" "$N"
  truncate -s $(( $(du -sm "$SRC" | cut -f1) * 2 + 64 ))M "$IMG"; mkntfs -F -q -f "$IMG" >/dev/null 2>&1
  monta "$IMG" "$MNT"
  cp -r "$SRC"/. "$MNT/"
  umount "$MNT"; trap - EXIT
  exit 0
fi
IMG=$1; SRC=$2; MNT=$3
truncate -s 48M "$IMG"; mkntfs -F -q -f "$IMG" >/dev/null 2>&1
python3 - "$SRC" <<'PY'
import os, random, sys
s = sys.argv[1]; r = random.Random(7)
def put(p, d):
    p = os.path.join(s, p); os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, 'wb').write(d)
txt = b''.join(b'line %d of a text that compresses well\n' % i for i in range(6000))
put('Documents/Letters/2024/letter one.txt', txt[:3000])
put('Documents/Ünïcödé ñame.txt', b'unicode\n')
put('Documents/日本語のファイル.txt', b'nihongo\n')
put('Documents/Long file name.txt', b'with a DOS name as well\n')
put('Documents/' + 'a long name ' * 16 + '.txt', b'long\n')
for n in (0, 1, 511, 512, 513, 700, 4095, 4096, 4097, 100000, 1048579):
    put('sizes/size %d' % n, r.randbytes(n))
put('hard/original.txt', b'one file, two names\n')
put('packed/text.txt', txt)
put('packed/mixed.bin', txt[:65536] + r.randbytes(65536) + bytes(131072) + txt[:5000])
put('packed/random.bin', r.randbytes(100000))
put('packed/small.txt', b'tiny\n' * 60)
for i in range(6000):
    put('frag/piece %04d' % i, b'%04d' % i * 1024)
put('frag.big', r.randbytes(2500 * 4096))
PY
monta "$IMG" "$MNT"
mkdir "$MNT/packed"
setfattr -h -v 0x00000800 -n system.ntfs_attrib_be "$MNT/packed"
for d in Documents sizes hard; do cp -r "$SRC/$d" "$MNT/"; done
cp "$SRC"/packed/* "$MNT/packed/"
# A Win32 name with a DOS name beside it, as Windows gives long names.
setfattr -h -v "LONGFI~1.TXT" -n system.ntfs_dos_name "$MNT/Documents/Long file name.txt"
cp -r "$SRC/frag" "$MNT/"
# The free space is filled and every other piece goes: the big file written next can
# only take the holes, one cluster each, and gets more runs than its record holds.
dd if=/dev/zero of="$MNT/filler" bs=1M 2>/dev/null || true
(cd "$SRC/frag" && for i in $(seq 1 2 5999); do printf 'piece %04d\0' $i; done | xargs -0 rm)
(cd "$MNT/frag" && for i in $(seq 1 2 5999); do printf 'piece %04d\0' $i; done | xargs -0 rm)
mv "$SRC/frag.big" "$SRC/frag/big.bin"; cp "$SRC/frag/big.bin" "$MNT/frag/"; rm "$MNT/filler"
ln "$MNT/hard/original.txt" "$MNT/Documents/linked.txt"; cp "$SRC/hard/original.txt" "$SRC/Documents/linked.txt"
truncate -s 20M "$SRC/sparse.bin"
printf middle | dd of="$SRC/sparse.bin" bs=1 seek=7000000 conv=notrunc 2>/dev/null
printf end | dd of="$SRC/sparse.bin" bs=1 seek=20971000 conv=notrunc 2>/dev/null
cp --sparse=always "$SRC/sparse.bin" "$MNT/"
umount "$MNT"; trap - EXIT
