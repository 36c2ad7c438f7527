#!/usr/bin/env bash
# sources-bench.sh SOURCES_BENCH.EXE [WORKDIR]: two small sources beside
# ffmpeg in one run, best of RUNS (3) each:
#   the FLIC source's decoder alone, and its pin filling every frame as the
#   RGB32 sample it delivers, on a 640x480 FLC of 300 frames (deltas of a
#   moving picture, a full frame every 50) beside
#   `ffmpeg -threads 1 -i X -f null -` (its 8-bit pictures unconverted) and,
#   for the same output, with `-pix_fmt bgr0`;
#   the raw AC-3 source reading every frame of a 10-minute 448 kbit/s AC-3
#   file beside `ffmpeg -i X -c copy -f null -`.
# The files are made once in WORKDIR.
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/sources-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-3}
mkdir -p "$work"
cd "$work"
[ -f bench.flc ] || python3 "$here/../player/filters/sources/tests/write_flic.py" bench.flc bench 640 480 300
[ -f bench.ac3 ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 600 \
  -ac 2 -c:a ac3 -b:a 448k bench.ac3

best_of() {
  local best=
  for _ in $(seq "$runs"); do
    local start t
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.3f", $1 - $2 }')
    best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  echo "$best"
}

# ffmpeg's own timing of its work (-benchmark rtime, best of RUNS): no
# process start-up, like the in-process figure of ours.
rtime_of() {
  local best=
  for _ in $(seq "$runs"); do
    local t
    t=$("$@" -benchmark 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  echo "$best"
}

win() { echo "Z:${work//\//\\}\\$1"; }
echo "== bench.flc ($(stat -c %s bench.flc) bytes)"
/usr/lib/wine/wine64 "$exe" flic "$runs" "$(win bench.flc)"
/usr/lib/wine/wine64 "$exe" flic-rgb32 "$runs" "$(win bench.flc)"
echo "ffmpeg -threads 1 -f null: best of $runs $(rtime_of ffmpeg -nostdin -threads 1 -i bench.flc -f null -) s" \
  "(whole process $(best_of ffmpeg -nostdin -threads 1 -i bench.flc -f null -) s)"
echo "ffmpeg -threads 1 -pix_fmt bgr0 -f null: best of $runs" \
  "$(rtime_of ffmpeg -nostdin -threads 1 -i bench.flc -pix_fmt bgr0 -f null -) s"
echo "== bench.ac3 ($(stat -c %s bench.ac3) bytes)"
/usr/lib/wine/wine64 "$exe" ac3 "$runs" "$(win bench.ac3)"
echo "ffmpeg -c copy -f null: best of $runs $(rtime_of ffmpeg -nostdin -i bench.ac3 -c copy -f null -) s" \
  "(whole process $(best_of ffmpeg -nostdin -i bench.ac3 -c copy -f null -) s)"
