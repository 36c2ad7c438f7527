#!/usr/bin/env bash
# ogg-bench.sh OGG_BENCH.EXE [WORKDIR]: the Ogg splitter beside ffmpeg in one
# run: demultiplexing a long OGM file (MPEG-4 video and MP3 audio from
# ogmmerge, 10 minutes by default; set QM_OGG_BENCH_SECONDS) into null sinks
# beside `ffmpeg -i X -c copy -f null -`. The file is made once in WORKDIR.
# Times are the best of RUNS (3).
set -euo pipefail
. "$(dirname "$0")/demux-bench-common.sh"
demux_bench_start /tmp/ogg-bench "$@"
seconds=${QM_OGG_BENCH_SECONDS:-600}
file=long-${seconds}s.ogm
if [ ! -f "$file" ]; then
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25 -t "$seconds" \
    -c:v mpeg4 -b:v 2M -g 50 -vtag XVID video.avi
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t "$seconds" \
    -c:a libmp3lame -b:a 128k audio.mp3
  ogmmerge -q -o "$file" video.avi audio.mp3 2> /dev/null
  rm -f video.avi audio.mp3
fi
demux_bench_compare "$file"
