#!/usr/bin/env bash
# jpeg-bench.sh JPEG_BENCH.EXE [WORKDIR]: our JPEG codec against libjpeg-turbo's
# own djpeg and cjpeg on a 24-megapixel photograph-like picture (6000 x 4000),
# full and 1/8-scale decodes and a quality-90 encode, best of 5 each.
set -euo pipefail
exe=$1 work=${2:-/tmp/jpeg-bench}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
mkdir -p "$work" && cd "$work"
if [ ! -f big.jpg ]; then
  convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x1 -resize '6000x4000!' \
    \( rose: -resize '2000x1400!' \) -geometry +2000+1300 -composite -depth 8 ppm:big.ppm
  cjpeg -quality 90 big.ppm > big.jpg
fi
best() {  # best wall time in ms of 5 runs of a command
  local b=999999 t s e
  for _ in 1 2 3 4 5; do
    s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
    t=$(( (e - s) / 1000000 )); [ $t -lt $b ] && b=$t
  done
  echo $b
}
echo "libjpeg-turbo tools (best of 5, whole process):"
echo "  djpeg full size      $(best djpeg -outfile /dev/null big.jpg) ms"
echo "  djpeg -scale 1/8     $(best djpeg -scale 1/8 -outfile /dev/null big.jpg) ms"
echo "  cjpeg -quality 90    $(best cjpeg -quality 90 -outfile /dev/null big.ppm) ms"
echo "our codec under Wine (timed in the process):"
/usr/lib/wine/wine64 "$exe" "Z:${work//\//\\}\\big.jpg" "Z:${work//\//\\}\\ours.jpg"
