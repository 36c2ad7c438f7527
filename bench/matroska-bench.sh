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

. "$here/demux-bench-common.sh"
for f in "$large" "$frames"; do
  echo "== $f, load $(cut -d' ' -f1-3 /proc/loadavg)"
  /usr/lib/wine/wine64 "$exe" "$runs" "$(winpath "$work/$f")"
  ffmpeg_times "$f"
  echo "ffprobe: $(ffprobe -v quiet -show_entries packet=size -of csv=p=0 "$f" | wc -l) packets"
done
