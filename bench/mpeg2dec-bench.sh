#!/usr/bin/env bash
# mpeg2dec-bench.sh MPEG2DEC_BENCH.EXE [WORKDIR]: the MPEG-2 decoding core's
# rate beside `ffmpeg -threads 1 -i X -f null -` on the same streams, in one
# run: 1080i (1920x1080, field coding, 20 Mbit/s) and 576i (720x576, field
# coding, 6 Mbit/s), 10 seconds each, made once by ffmpeg in WORKDIR (never
# among the test fixtures). Times are the best and median of RUNS (5); the
# ratios are ffmpeg's time over ours (1.0: as fast).
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/mpeg2dec-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-5}
winpath() { echo "Z:${1//\//\\}"; }
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
mkdir -p "$work"
cd "$work"
[ -f 1080i.m2v ] || ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 10 -c:v mpeg2video -g 12 -bf 2 \
  -flags +ilme+ildct -b:v 20M -maxrate 20M -bufsize 9M -f mpeg2video 1080i.m2v
[ -f 576i.m2v ] || ff -f lavfi -i mandelbrot=size=720x576:rate=25 -t 10 -c:v mpeg2video -g 12 -bf 2 \
  -flags +ilme+ildct -b:v 6M -maxrate 8M -bufsize 1835k -f mpeg2video 576i.m2v
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in 1080i.m2v 576i.m2v; do
  echo "== $f"
  out=$(/usr/lib/wine/wine64 "$exe" "$runs" "$(winpath "$work/$f")")
  echo "$out"
  ours=$(echo "$out" | sed -n 's/.*(sse2).* \([0-9.]*\) s, median \([0-9.]*\) s,.*/\1 \2/p' | head -1)
  times=
  for _ in $(seq "$runs"); do
    times="$times $(ffmpeg -nostdin -hide_banner -nostats -benchmark -threads 1 -i "$f" -f null - 2>&1 |
      sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')"
  done
  theirs=$(echo $times | tr ' ' '\n' | sort -g | awk '{ t[NR] = $1 } END { print t[1], t[int(NR / 2) + 1] }')
  echo "ffmpeg -threads 1 -f null: best of $runs ${theirs% *} s, median ${theirs#* } s"
  echo "$ours $theirs" | awk '{ printf "ours/ffmpeg rate: best %.2fx, median %.2fx\n", $3 / $1, $4 / $2 }'
done
