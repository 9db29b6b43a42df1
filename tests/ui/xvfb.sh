#!/usr/bin/env bash
# Starts one GUI program under a virtual X server with an image, and checks that the
# window showed the image's tree and could be captured.
# Usage: xvfb.sh PROGRAM EDITION
set -euo pipefail
prog=$1 edicion=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
truncate -s 737280 "$tmp/muestra.img"
unset QT_QPA_PLATFORM
# Other programs on the machine may start X servers too: a display taken between
# xvfb-run's choice and the server's start is tried again.
ok=0
for intento in 1 2 3; do
  if xvfb-run -a -s "-screen 0 1280x800x24" "$prog" --dump-tree --screenshot "$tmp/ventana.png" \
       "$tmp/muestra.img" >"$tmp/arbol.txt" 2>"$tmp/errores.txt"; then
    ok=1; break
  fi
  grep -q "Xvfb failed\|could not connect to display" "$tmp/errores.txt" || break
  sleep 1
done
[ $ok = 1 ] || { echo "$prog failed:"; cat "$tmp/errores.txt"; exit 1; }
case $edicion in
  img-ql-en) esperado=$'Disc\n  Partition 1 (Unknown)' ;;
  *) esperado=$'Disco\n  Partición 1 (Desconocido)' ;;
esac
if [ "$(cat "$tmp/arbol.txt")" != "$esperado" ]; then
  echo "unexpected tree from $prog:"; cat "$tmp/arbol.txt"; cat "$tmp/errores.txt"; exit 1
fi
# A real capture of the window: a PNG of some size.
tam=$(stat -c %s "$tmp/ventana.png")
[ "$(head -c 8 "$tmp/ventana.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || {
  echo "no PNG written"; exit 1; }
[ "$tam" -gt 2000 ] || { echo "capture too small: $tam bytes"; exit 1; }
echo "ok: $prog shows its tree"
