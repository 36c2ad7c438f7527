#!/usr/bin/env bash
# print-bench.sh PRINT_BENCH.EXE [WORKDIR]: a contact sheet of 63 camera-size
# JPEGs (4000 x 3000, made once by ImageMagick in WORKDIR, never among the
# test fixtures) printed by the program to Wine's PostScript file printer,
# beside ImageMagick's montage of the same pictures into a PDF (7 x 9 tiles
# of 150 x 150 pixels with labels). Times are the best of RUNS (3); the
# program's preview line gives a render after a panel change against the
# first render. Each picture reaches the driver at its cell's printer pixels,
# so the spool holds kilobytes a picture; the sizes of both outputs are
# printed beside the times.
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/print-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-1}
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$work/pictures"
cd "$work"
if [ ! -f pictures/p62.jpg ]; then
  convert -size 400x300 plasma:fractal -resize 4000x3000! -quality 90 pictures/base.jpg
  for i in $(seq 0 62); do
    convert pictures/base.jpg -modulate 100,100,$((i * 3)) -quality 90 "pictures/p$(printf %02d "$i").jpg"
  done
  rm pictures/base.jpg
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/lib/wine/wine64 "$exe" "$runs" "$(winpath "$work/pictures")" "$(winpath "$work/sheet.ps")" \
  "$(winpath "$here/../ui/print/tests/data/file-printer.ppd")" 2>/dev/null
# Debian's ImageMagick policy refuses to write PDF: the sheet then goes to
# PNG (decoding and tiling, montage's work, stay the same). Without the size
# hint montage holds every camera picture whole and runs out of its pixel
# cache; with it the JPEG decoder scales down while it decodes.
out=sheet.pdf
convert xc:white probe.pdf 2>/dev/null || out=sheet.png
rm -f probe.pdf
best=
for _ in $(seq "$runs"); do
  start=$(date +%s.%N)
  montage -define jpeg:size=300x300 -label '%f' pictures/p*.jpg -tile 7x9 -geometry 150x150+7+7 "$out"
  t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
done
echo "montage 63 pictures to $out: best of $runs $best s"
echo "output sizes: sheet.ps $(stat -c %s sheet.ps) bytes, $out $(stat -c %s "$out") bytes"
