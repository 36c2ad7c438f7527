#!/usr/bin/env bash
# viewer-bench.sh VIEWER_BENCH.EXE [WORKDIR]: the image view on two
# 24-megapixel JPEGs (6000 x 4000, made here once, kept in WORKDIR): from
# "show the next picture" to the whole picture on screen beside djpeg's
# decode of the same file (target: at most 1.3 x), the repaint at fit on
# screen beside a bare StretchBlt (target: at most 2 x), and the painting's
# share of a progressive display (target: under 10 % of the decode).
set -euo pipefail
exe=$1 work=${2:-/tmp/viewer-bench}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
mkdir -p "$work" && cd "$work"
if [ ! -f second.jpg ]; then
  convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x1 -resize '6000x4000!' \
    \( rose: -resize '2000x1400!' \) -geometry +2000+1300 -composite -depth 8 ppm:big.ppm
  cjpeg -quality 90 big.ppm > first.jpg
  convert big.ppm -flop ppm:- | cjpeg -quality 90 > second.jpg
  rm -f big.ppm
fi
best() {  # best wall time in ms of 5 runs of a command
  local b=999999 t s e
  for _ in 1 2 3 4 5; do
    s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
    t=$(( (e - s) / 1000000 )); [ $t -lt $b ] && b=$t
  done
  echo $b
}
echo "djpeg full size (best of 5, whole process): $(best djpeg -outfile /dev/null second.jpg) ms"
echo "the image view under Wine:"
/usr/lib/wine/wine64 "$exe" "Z:${work//\//\\}\\first.jpg" "Z:${work//\//\\}\\second.jpg"
