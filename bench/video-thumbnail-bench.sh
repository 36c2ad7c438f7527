#!/usr/bin/env bash
# video-thumbnail-bench.sh VIDEO_THUMBNAIL_BENCH.EXE [WORKDIR]: 50 clips made
# by ffmpeg in WORKDIR (MPEG-2 in MPEG transport streams, MPEG-4 part 2 in
# AVI, H.264 in MP4; 320x240, 4 s, the first second black); the view's
# thumbnails per second beside `ffmpeg -ss T -i X -frames:v 1 out.png` run
# at the same positions the view tried (0 and fifths of the duration).
set -euo pipefail
exe=$1 work=${2:-/tmp/video-thumbnail-bench}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$work"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
files=()
for i in $(seq 1 50); do
  case $((i % 3)) in
    0) name=clip$i.ts codec=(-c:v mpeg2video -q:v 4) ;;
    1) name=clip$i.avi codec=(-c:v mpeg4 -q:v 4) ;;
    2) name=clip$i.mp4 codec=(-c:v libx264 -preset veryfast -pix_fmt yuv420p) ;;
  esac
  [ -f "$work/$name" ] || ff -f lavfi -i "testsrc=size=320x240:rate=25:duration=4,hue=h=$((i * 7))" \
    -vf "drawbox=color=black:t=fill:enable='lt(t,1)'" "${codec[@]}" "$work/$name"
  files+=("$work/$name")
done
uptime
args=()
for f in "${files[@]}"; do args+=("$(winpath "$f")"); done
/usr/lib/wine/wine64 "$exe" "${args[@]}" | tr -d '\r' | tee "$work/view.txt"
# ffmpeg at the positions the view tried for each file (a file the view
# could not open is tried at 0 alone); the durations are read first, outside
# the timing.
jobs=()
while read -r word tried rest; do
  [ "$word" = tried ] || continue
  f=${rest##* }
  f=${f#Z:}
  f=${f//\\//}
  d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
  [ "$tried" -gt 0 ] || tried=1
  for k in $(seq 0 $((tried - 1))); do jobs+=("$(printf "%.3f" "$(echo "$d * $k / 5" | bc -l)") $f"); done
done < "$work/view.txt"
n=$(grep -c '^tried' "$work/view.txt")
s=$(date +%s.%N)
for job in "${jobs[@]}"; do
  ffmpeg -nostdin -loglevel error -y -ss "${job%% *}" -i "${job#* }" -frames:v 1 "$work/out.png"
done
took=$(echo "$(date +%s.%N) - $s" | bc)
echo "ffmpeg: $n files at the same positions (${#jobs[@]} runs) $took s $(echo "$n / $took" | bc -l | cut -c1-5) per second"
uptime
