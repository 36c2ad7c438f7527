#!/usr/bin/env bash
# matroska-bench.sh MATROSKA_BENCH.EXE [WORKDIR]: the Matroska splitter's
# demultiplexing rate into null sinks beside `ffmpeg -i X -c copy -f null -`
# on the same files, in one run: a large file (1 GiB by default; set
# QM_MATROSKA_BENCH_MB) of MPEG-4 video and AAC audio, and a file of 10,000
# small video frames with their audio. The files are made once by ffmpeg in
# WORKDIR (never among the test fixtures). Times are the best of RUNS (3).
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/matroska-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-3} megabytes=${QM_MATROSKA_BENCH_MB:-1024}
winpath() { echo "Z:${1//\//\\}"; }
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
mkdir -p "$work"
cd "$work"

large=large-${megabytes}m.mkv frames=frames-10000.mkv
if [ ! -f "$large" ]; then
  # About 64 MiB of 720p video at a high rate, looped by copying to the size.
  ff -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 30 \
    -c:v mpeg4 -q:v 1 -g 25 -c:a aac -b:a 192k chunk.mkv
  chunk=$(stat -c %s chunk.mkv)
  loops=$(( (megabytes * 1048576 + chunk - 1) / chunk - 1 ))
  ff -stream_loop "$loops" -i chunk.mkv -c copy "$large"
  rm -f chunk.mkv
fi
if [ ! -f "$frames" ]; then
  ff -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
    -frames:v 10000 -t 400 -c:v mpeg4 -g 12 -c:a aac -b:a 64k "$frames"
fi

for f in "$large" "$frames"; do
  echo "== $f"
  /usr/lib/wine/wine64 "$exe" "$runs" "$(winpath "$work/$f")"
  best=
  for _ in $(seq "$runs"); do
    t=$(ffmpeg -nostdin -hide_banner -nostats -benchmark -i "$f" -c copy -f null - 2>&1 |
      sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  packets=$(ffprobe -v quiet -show_entries packet=size -of csv=p=0 "$f" | wc -l)
  size=$(stat -c %s "$f")
  echo "ffmpeg -c copy -f null: $packets packets, best of $runs $best s," \
    "$(awk -v s="$size" -v t="$best" -v n="$packets" 'BEGIN { printf "%.1f MiB/s, %.0f packets/s", s / 1048576 / t, n / t }')"
done
