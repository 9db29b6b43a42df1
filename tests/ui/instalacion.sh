#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the programs, the launchers, the image
# kinds, the icon and the AppStream metadata are there, and the desktop's own checkers
# accept them. Exit 77 (skipped) when a checker is not installed.
set -euo pipefail
build=$1
for t in desktop-file-validate appstreamcli; do
  command -v "$t" >/dev/null || { echo "SKIP: $t not installed (desktop-file-utils, appstream)"; exit 77; }
done
pre=$(mktemp -d)
trap 'rm -rf "$pre"' EXIT
cmake --install "$build" --prefix "$pre" >/dev/null
fallo=0
falta() { echo "missing: $1"; fallo=1; }
for f in bin/sectorama bin/img bin/img-ql bin/img-ql-en; do [ -x "$pre/$f" ] || falta "$f"; done
for f in share/applications/org.sectorama.Img.desktop share/applications/org.sectorama.ImgQL.desktop \
         share/applications/org.sectorama.ImgQLEn.desktop share/mime/packages/sectorama.xml \
         share/icons/hicolor/scalable/apps/sectorama.svg share/icons/hicolor/48x48/apps/sectorama.png \
         share/icons/hicolor/256x256/apps/sectorama.png share/metainfo/org.sectorama.Img.metainfo.xml; do
  [ -s "$pre/$f" ] || falta "$f"
done
for d in "$pre"/share/applications/*.desktop; do
  desktop-file-validate "$d" || fallo=1
  # Every launcher names the program installed beside it and only known image kinds.
  exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
  [ -x "$pre/bin/$exe" ] || { echo "$d: Exec=$exe is not installed"; fallo=1; }
  for m in $(sed -n 's/^MimeType=//p' "$d" | tr ';' ' '); do
    grep -q "type=\"$m\"" "$pre/share/mime/packages/sectorama.xml" /usr/share/mime/packages/*.xml ||
      { echo "$d: unknown MIME type $m"; fallo=1; }
  done
done
appstreamcli validate --no-net "$pre/share/metainfo/org.sectorama.Img.metainfo.xml" || fallo=1
# The metadata carries the version the programs report.
grep -q "release version=\"$2\"" "$pre/share/metainfo/org.sectorama.Img.metainfo.xml" ||
  { echo "metainfo: no release $2"; fallo=1; }
# The image kinds compile into a MIME database, and *.trd is then known by its glob.
if command -v update-mime-database >/dev/null; then
  update-mime-database "$pre/share/mime" || fallo=1
  grep -q "application/x-trd-disk-image:\*\.trd" "$pre/share/mime/globs" ||
    { echo "mime: *.trd not in the compiled globs"; fallo=1; }
fi
# The command line reports the same version, where it has --version.
if v=$("$pre/bin/sectorama" --version 2>/dev/null); then
  case "$v" in *"$2"*) ;; *) echo "sectorama --version says '$v', not $2"; fallo=1 ;; esac
fi
exit $fallo
