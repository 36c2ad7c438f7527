#!/usr/bin/env bash
# render-file-bench.sh RENDER_FILE_BENCH.EXE [WORKDIR]: RenderFile through
# the player's graph builder beside Wine's own FilterGraph in the same
# program, on files made by ffmpeg in WORKDIR: a WAV, two AVIs (Motion JPEG
# with PCM; MPEG-4 Part 2 with MP3), an MPEG-1 system stream, and Matroska
# and MP4 files with ffmpeg's default codecs for them, and a Matroska file
# without cues. RUNS (default 7)
# renders of each by each; best and median, the load, what each graph
# rendered and a timeline of one of ours. Run it under `taskset -c 6,7`.
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/render-file-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$work"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video=(-f lavfi -i testsrc=size=320x240:rate=25 -t 5)
tone=(-f lavfi -i sine=frequency=440:sample_rate=44100 -t 5)
make() { [ -f "$work/$1" ] || ff "${@:2}" "$work/$1"; }
make clip.wav "${tone[@]}" -c:a pcm_s16le
make clip-mjpeg.avi "${video[@]}" "${tone[@]}" -c:v mjpeg -c:a pcm_s16le
make clip-mpeg4.avi "${video[@]}" "${tone[@]}" -c:v mpeg4 -vtag XVID -c:a libmp3lame
make clip.mpg "${video[@]}" "${tone[@]}" -c:v mpeg1video -c:a mp2 -f mpeg
make clip.mkv "${video[@]}" "${tone[@]}"
make clip.mp4 "${video[@]}" "${tone[@]}"
# Written to a pipe, a Matroska file has no cues: our splitter then makes
# a first pass over its clusters before it delivers.
[ -f "$work/nocues.mkv" ] || ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=320x240:rate=25:duration=120 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=120 -cluster_time_limit 500 -f matroska - >"$work/nocues.mkv"
files=()
for f in clip.wav clip-mjpeg.avi clip-mpeg4.avi clip.mpg clip.mkv nocues.mkv clip.mp4; do
  echo "$f: $(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$work/$f" | paste -sd+) ($(stat -c %s "$work/$f") bytes)"
  files+=("$(winpath "$work/$f")")
done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/lib/wine/wine64 "$exe" "${RUNS:-7}" "${files[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
