#!/usr/bin/env bash
# blitters-bench.sh BLITTERS_BENCH.EXE [WORKDIR]: our pixel blitters on
# 1920x1080 frames (milliseconds per frame, best of RUNS, default 5) beside
# ffmpeg's swscale on one thread converting the same kind of frames:
# 4:2:0 to BGRA and to YUY2 (yuyv422), and its blend deinterlacer
# (pp=lb, a linear blend) as the nearest peer of ours.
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

peer() {  # best ms per frame of one ffmpeg conversion, input reading subtracted
  local b=999999 s e t
  for ((i = 0; i < runs; ++i)); do
    s=$(date +%s%N)
    ffmpeg -nostdin -loglevel error -threads 1 -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i frames.yuv \
      -threads 1 -filter_threads 1 "$@" -f null - ; e=$(date +%s%N)
    t=$(( (e - s) / 1000 / frames )); ((t < b)) && b=$t
  done
  echo $b
}
base=$(peer -pix_fmt yuv420p)
sw() { local t; t=$(peer "$@"); echo "scale=3; ($t - $base) / 1000" | bc; }
echo "swscale yuv420p-bgra          $(sw -pix_fmt bgra) ms/frame"
echo "swscale yuv420p-yuyv422       $(sw -pix_fmt yuyv422) ms/frame"
echo "pp linear blend               $(sw -vf pp=lb -pix_fmt yuv420p) ms/frame"
/usr/lib/wine/wine64 "$exe" "$runs" 2>/dev/null | tr -d '\r' | sed 's/ best \(.*\)/  \1 ms\/frame/'
