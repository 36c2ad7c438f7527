#!/usr/bin/env bash
# mp4-bench.sh MP4_BENCH.EXE [WORKDIR]: the MP4 splitter beside ffmpeg in one
# run: demultiplexing a large H.264 and AAC file (1 GiB by default; set
# QM_MP4_BENCH_MB) into null sinks beside `ffmpeg -i X -c copy -f null -`,
# and opening a file of one million samples beside `ffprobe` of it. The
# files are made once in WORKDIR (never among the test fixtures): the large
# one by ffmpeg, the other by mp4_million.py. Times are the best of RUNS (3).
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/mp4-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-3} megabytes=${QM_MP4_BENCH_MB:-1024}
winpath() { echo "Z:${1//\//\\}"; }
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
best_of() {
  local best= t start
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    t=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.3f", $1 - $2 }')
    best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  echo "$best"
}
mkdir -p "$work"
cd "$work"

large=large-${megabytes}m.mp4 million=million.mp4
if [ ! -f "$large" ]; then
  # About 64 MiB of 720p H.264 at a high rate, looped by copying to the size.
  ff -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 30 \
    -c:v libx264 -preset ultrafast -b:v 16M -bf 2 -g 25 -c:a aac -b:a 192k chunk.mp4
  chunk=$(stat -c %s chunk.mp4)
  loops=$(( (megabytes * 1048576 + chunk - 1) / chunk - 1 ))
  ff -stream_loop "$loops" -i chunk.mp4 -c copy "$large"
  rm -f chunk.mp4
fi
[ -f "$million" ] || python3 "$here/mp4_million.py" "$million"

. "$here/demux-bench-common.sh"
echo "== demultiplexing $large, load $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/lib/wine/wine64 "$exe" demux "$runs" "$(winpath "$work/$large")"
ffmpeg_times "$large"
echo "== opening $million"
/usr/lib/wine/wine64 "$exe" open "$runs" "$(winpath "$work/$million")"
t=$(best_of ffprobe -v quiet -show_streams "$million")
echo "ffprobe -show_streams: best of $runs $t s"
