#!/usr/bin/env bash
# frames-bench.sh BUILD_DIR [WORKDIR] [ROUNDS]: the viewer window on two 24-megapixel
# JPEGs (6000 x 4000, made here once, kept in WORKDIR): Next to the whole
# picture on screen beside djpeg's decode of the same file (targets: at most
# 0.1 x preloaded, 1.3 x not), the viewer's quarter turn of the shown JPEG
# beside jpegtran -rotate 90 (target: at most 1.2 x) and Save after a
# brightness change beside cjpeg -quality 90 (target: at most 1.3 x; the
# program's default optimised coding beside cjpeg -optimize too). The first
# picture carries Exif and XMP, as a camera's does, which the save keeps.
# Every figure is the median and best of ROUNDS rounds (default 7, at least 3).
# The save writes its file beside the pictures and makes it durable before
# the old one goes, so cjpeg is timed both into /dev/null and into a file on
# the same disk: the difference is what the disk adds under the load of the
# moment.
set -euo pipefail
build=$(cd "$1" && pwd) work=${2:-/tmp/frames-bench} rounds=${3:-7}
[ "$rounds" -ge 3 ] || { echo "frames-bench.sh: ROUNDS must be at least 3" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
mkdir -p "$work/pictures" && cd "$work"
if [ ! -f big.ppm ]; then
  convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x1 -resize '6000x4000!' \
    \( rose: -resize '2000x1400!' \) -geometry +2000+1300 -composite -depth 8 ppm:big.ppm
fi
# The viewer turns and saves its first picture: both are made afresh each run.
cjpeg -quality 90 big.ppm > pictures/first.jpg
exiftool -q -overwrite_original -Make=Testmaker -Model="Bench 1" -DateTimeOriginal="2026:01:02 03:04:05" \
  -XMP-dc:Title="A bench picture" pictures/first.jpg
convert big.ppm -flop ppm:- | cjpeg -quality 90 > pictures/second.jpg
best() {  # median and best wall time in ms of `rounds` runs of a command
  local t s e i times=()
  for ((i = 0; i < rounds; i++)); do
    s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
    times+=($(( (e - s) / 1000000 )))
  done
  t=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "${t[rounds / 2]} / ${t[0]}"
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); times median / best of $rounds, whole process"
echo "djpeg full size: $(best djpeg -outfile /dev/null pictures/second.jpg) ms"
echo "jpegtran -rotate 90: $(best jpegtran -rotate 90 -outfile /dev/null pictures/second.jpg) ms"
echo "cjpeg -quality 90: $(best cjpeg -quality 90 -outfile /dev/null big.ppm) ms"
echo "cjpeg -quality 90 into a file: $(best cjpeg -quality 90 -outfile peer.jpg big.ppm) ms"
echo "cjpeg -quality 90 -optimize: $(best cjpeg -quality 90 -optimize -outfile /dev/null big.ppm) ms"
echo "the viewer under Wine:"
win() { echo "Z:${1//\//\\}"; }
/usr/lib/wine/wine64 "$build/bench/frames_bench.exe" "$(win "$build/app")" \
  "$(win "$work/pictures/first.jpg")" "$(win "$work/pictures/second.jpg")" "$rounds"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
