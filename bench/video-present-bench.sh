#!/usr/bin/env bash
# video-present-bench.sh VIDEO_PRESENT_BENCH.EXE... [-- SECONDS ROUNDS]: each
# program in turn (a build before a change beside one after it) in one Wine
# session, first with the frames at their own size, then at half size; each
# line of rounds gives the movie presenter beside VMR-9 in the same program
# and the load, and each run ends with both sides' best and median.
#   taskset -c 2-7 bench/video-present-bench.sh build/bench/video_present_bench.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "${TMPDIR:-/tmp}/video-present-bench.wine" bash "$0" "$@"
fi
exes=() seconds=2 rounds=5
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then
    seconds=${2:-2} rounds=${3:-5}
    break
  fi
  exes+=("$1")
  shift
done
for size in full half; do
  for exe in "${exes[@]}"; do
    echo "== $exe, $size size, load $(cut -d' ' -f1-3 /proc/loadavg)"
    args=("$seconds" "$rounds" both)
    [ "$size" = full ] && args+=(full)
    /usr/lib/wine/wine64 "$exe" "${args[@]}"
  done
done
