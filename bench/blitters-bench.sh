#!/usr/bin/env bash
# blitters-bench.sh BLITTERS_BENCH.EXE [WORKDIR]: our pixel blitters on
# 1920x1080 frames (milliseconds per frame, best and median of RUNS, default
# 5) beside swscale converting the same frames in one thread: 4:2:0 to BGRA
# and to YUY2 (yuyv422), timed around the library call by swscale_peer.c
# (built here against the installed runtime library), and ffmpeg's blend
# deinterlacer (pp=lb, a linear blend) as the nearest peer of ours. The
# deinterlacer's figure is ffmpeg's user CPU time per frame (-benchmark)
# less that of passing the frames through unconverted: a difference of two
# whole runs, good to a few tenths of a millisecond only. The portable
# kernels are the plain loops beside the vector ones.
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
gcc -O2 -o swscale_peer "$here/swscale_peer.c" /usr/lib/x86_64-linux-gnu/libswscale.so.6 \
  /usr/lib/x86_64-linux-gnu/libavutil.so.57
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); ms per frame"
./swscale_peer frames.yuv "$runs"
base=$(peer -pix_fmt yuv420p)
sw() { local t; t=$(peer "$@"); echo "scale=3; ($t - $base) / 1000" | bc; }
echo "pp linear blend (ffmpeg)     best $(sw -vf pp=lb -pix_fmt yuv420p)"
/usr/lib/wine/wine64 "$exe" "$runs" "Z:${work//\//\\}\\frames.yuv" 2>/dev/null | tr -d '\r'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
