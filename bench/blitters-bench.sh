#!/usr/bin/env bash
# blitters-bench.sh BLITTERS_BENCH.EXE [WORKDIR]: our pixel blitters on
# 1920x1080 frames (milliseconds per frame, best of RUNS, default 5) beside
# ffmpeg's swscale on one thread converting the same kind of frames:
# 4:2:0 to BGRA and to YUY2 (yuyv422), and its blend deinterlacer
# (pp=lb, a linear blend) as the nearest peer of ours. ffmpeg's figure is its
# user CPU time per frame (-benchmark) less that of passing the frames
# through unconverted, so the machine's other load weighs little on it.
set -euo pipefail
exe=$(realpath "$1") work=${2:-/tmp/blitters-bench}
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
mkdir -p "$work" && cd "$work"
frames=100
[ -f frames.yuv ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
  -frames:v $frames -pix_fmt yuv420p -f rawvideo frames.yuv

peer() {  # best ms per frame of one ffmpeg conversion: its user CPU time, less the copy's
  local b=999999 t
  for ((i = 0; i < runs; ++i)); do
    t=$(ffmpeg -nostdin -benchmark -loglevel info -threads 1 -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i frames.yuv \
      -threads 1 -filter_threads 1 "$@" -f null - 2>&1 | sed -n 's/^bench: utime=\([0-9.]*\)s.*/\1/p')
    t=$(echo "$t * 1000000 / $frames" | bc); ((t < b)) && b=$t
  done
  echo $b
}
base=$(peer -pix_fmt yuv420p)
sw() { local t; t=$(peer "$@"); echo "scale=3; ($t - $base) / 1000" | bc; }
echo "swscale yuv420p-bgra          $(sw -pix_fmt bgra) ms/frame"
echo "swscale yuv420p-yuyv422       $(sw -pix_fmt yuyv422) ms/frame"
echo "pp linear blend               $(sw -vf pp=lb -pix_fmt yuv420p) ms/frame"
/usr/lib/wine/wine64 "$exe" "$runs" 2>/dev/null | tr -d '\r' | sed 's/ best \([0-9.]*\) cpu \([0-9.]*\)/  \1 ms\/frame (user CPU \2)/'
