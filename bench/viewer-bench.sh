#!/usr/bin/env bash
# viewer-bench.sh VIEWER_BENCH.EXE [WORKDIR]: the image view on two
# 24-megapixel JPEGs (6000 x 4000, made here once, kept in WORKDIR): from
# "show the next picture" to the whole picture on screen beside djpeg's
# decode of the same file (target: at most 1.3 x), the repaint at fit on
# screen beside a bare StretchBlt (target: at most 2 x), and the painting's
# share of a progressive display (target: under 10 % of the decode).
# Then the first view of pictures not decoded before in the process (seven
# names of the second file; the system's file cache warm, as for djpeg): the
# first whole picture on screen (target: at most 0.5 x djpeg -scale 1/1) and
# the real picture complete (at most 1.3 x), fitted and at 100 %.
# The machine is shared: run it as `taskset -c 6,7 viewer-bench.sh ...`; it
# prints the load beside best and median.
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
cold=()
for i in 1 2 3 4 5 6 7; do
  ln -f second.jpg "cold-$i.jpg"
  cold+=("Z:${work//\//\\}\\cold-$i.jpg")
done
wall_times() {  # "best median" wall time in ms of 7 runs of a command
  local s e
  for _ in 1 2 3 4 5 6 7; do
    s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
    echo $(( (e - s) / 1000000 ))
  done | sort -n | awk '{ t[NR] = $1 } END { print t[1], t[4] }'
}
echo "load: $(cat /proc/loadavg)"
read -r best median < <(wall_times djpeg -scale 1/1 -outfile /dev/null second.jpg)
echo "djpeg -scale 1/1, whole process: best $best ms, median $median ms (7 runs)"
echo "the image view under Wine:"
/usr/lib/wine/wine64 "$exe" "Z:${work//\//\\}\\first.jpg" "Z:${work//\//\\}\\second.jpg" "${cold[@]}"
read -r best median < <(wall_times djpeg -scale 1/1 -outfile /dev/null second.jpg)
echo "djpeg -scale 1/1 again: best $best ms, median $median ms; load: $(cat /proc/loadavg)"
for scale in 1/8 1/2; do
  read -r best median < <(wall_times djpeg -scale $scale -outfile /dev/null second.jpg)
  echo "djpeg -scale $scale: best $best ms, median $median ms"
done
