#!/usr/bin/env bash
# d2v-bench.sh D2V_BENCH.EXE [WORKDIR]: the D2V source's decoder beside
# ffmpeg in one run: a 720x576 interlaced MPEG-2 program stream (60 s by
# default; set QM_D2V_BENCH_SECONDS) decoded to YUY2 in order, beside
# `ffmpeg -threads 1 -i X -pix_fmt yuyv422 -f null -`. The file and its
# project are made once in WORKDIR. Times are the best of RUNS (3); the
# load average is printed beside them, as the machine is shared.
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/d2v-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-3} seconds=${QM_D2V_BENCH_SECONDS:-60}
mkdir -p "$work"
cd "$work"
file=interlaced-${seconds}s.mpg
if [ ! -f "$file.d2v" ]; then
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t "$seconds" -c:v mpeg2video \
    -flags +ilme+ildct+cgop -sc_threshold 1000000000 -top 1 -b:v 6M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -f vob "$file"
  ffprobe -v error -select_streams v:0 -show_packets -show_entries packet=pos,flags -of csv=p=0 "$file" >"$file.packets"
  ffprobe -v error -select_streams v:0 -show_frames -show_entries frame=top_field_first,repeat_pict \
    -of json "$file" >"$file.frames"
  python3 "$here/../player/filters/d2v/tests/write_d2v.py" "$file.d2v" 1 "$file.packets" "$file.frames" "$file"
fi
echo "== decoding $file ($(stat -c %s "$file") bytes) to YUY2"
/usr/lib/wine/wine64 "$exe" "$runs" "Z:${work//\//\\}\\$file.d2v"
# ffmpeg's whole run includes loading its libraries (0.1-0.5 s here);
# its -benchmark "rtime" is the decoding loop alone, the part ours is
# timed over (the project's opening included).
best= loop=
for _ in $(seq "$runs"); do
  start=$(date +%s.%N)
  r=$(ffmpeg -nostdin -benchmark -threads 1 -i "$file" -pix_fmt yuyv422 -f null - 2>&1 </dev/null |
    sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
  t=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.3f", $1 - $2 }')
  best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  loop=$(echo "$r ${loop:-$r}" | awk '{ print ($1 < $2) ? $1 : $2 }')
done
echo "ffmpeg -threads 1 -pix_fmt yuyv422 -f null: best of $runs $best s (its decoding loop alone $loop s)"
echo "load average: $(cut -d" " -f1-3 /proc/loadavg)"
