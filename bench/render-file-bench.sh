#!/usr/bin/env bash
# render-file-bench.sh RENDER_FILE_BENCH.EXE [WORKDIR]: RenderFile of an
# AVI, an MPEG-1 system stream and a WAV file, made by ffmpeg in WORKDIR,
# through the player's graph builder beside Wine's own FilterGraph in the
# same program, 50 runs each.
set -euo pipefail
exe=$1 work=${2:-/tmp/render-file-bench}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$work"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video=(-f lavfi -i testsrc=size=320x240:rate=25 -t 5)
tone=(-f lavfi -i sine=frequency=440:sample_rate=44100 -t 5)
[ -f "$work/clip.avi" ] || ff "${video[@]}" "${tone[@]}" -c:v mjpeg -c:a pcm_s16le "$work/clip.avi"
[ -f "$work/clip.mpg" ] || ff "${video[@]}" "${tone[@]}" -c:v mpeg1video -c:a mp2 -f mpeg "$work/clip.mpg"
[ -f "$work/clip.wav" ] || ff "${tone[@]}" -c:a pcm_s16le "$work/clip.wav"
/usr/lib/wine/wine64 "$exe" 50 "$(winpath "$work/clip.avi")" "$(winpath "$work/clip.mpg")" "$(winpath "$work/clip.wav")"
