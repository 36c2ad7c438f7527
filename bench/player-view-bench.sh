#!/usr/bin/env bash
# player-view-bench.sh PLAYER_VIEW_BENCH.EXE [WORKDIR]: 1920x1080 MKV (MPEG-2
# video), MP4 (Motion JPEG) and AVI (raw BGR24) files made by ffmpeg in
# WORKDIR; for each, `ffmpeg -i X -frames:v 1 -f null -` (best and median of
# 5, whole process) beside
# the player view's time from PlayFile to the first drawn frame.
# The MKV is ffmpeg's MPEG-2 stream put into Matroska by mkvmerge: ffmpeg's
# own Matroska muxer stores no sequence header in the track's private data,
# and the splitter builds its MPEG-2 type from that header alone.
set -euo pipefail
exe=$1 work=${2:-/tmp/player-view-bench}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$work"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
big=(-f lavfi -i testsrc=size=1920x1080:rate=25 -t 4)
if [ ! -f "$work/mpeg2.mkv" ]; then
  ff "${big[@]}" -c:v mpeg2video -q:v 4 -f mpeg2video "$work/big.m2v"
  mkvmerge -q -o "$work/mpeg2.mkv" "$work/big.m2v"
fi
[ -f "$work/big.mp4" ] || ff "${big[@]}" -c:v mjpeg -q:v 4 "$work/big.mp4"
[ -f "$work/big.avi" ] || ff -f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v rawvideo -pix_fmt bgr24 "$work/big.avi"
for f in mpeg2.mkv big.mp4 big.avi; do
  times=()
  for i in 1 2 3 4 5; do
    s=$(date +%s%N)
    ffmpeg -nostdin -loglevel error -i "$work/$f" -frames:v 1 -f null -
    times+=($((($(date +%s%N) - s) / 1000000)))
  done
  t=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "ffmpeg $f: first frame best ${t[0]} ms median ${t[2]} ms"
done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/lib/wine/wine64 "$exe" 5 "$(winpath "$work/mpeg2.mkv")" "$(winpath "$work/big.mp4")" "$(winpath "$work/big.avi")"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
