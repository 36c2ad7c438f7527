#!/usr/bin/env bash
# avi-bench.sh AVI_BENCH.EXE [WORKDIR]: the AVI splitter beside ffmpeg in one
# run: demultiplexing a long MPEG-4 and MP3 file (10 minutes by default; set
# QM_AVI_BENCH_SECONDS) into null sinks beside
# `ffmpeg -i X -c copy -f null -`. The file is made once in WORKDIR. Times
# are the best of RUNS (3).
set -euo pipefail
. "$(dirname "$0")/demux-bench-common.sh"
demux_bench_start /tmp/avi-bench "$@"
seconds=${QM_AVI_BENCH_SECONDS:-600}
file=long-${seconds}s.avi
[ -f "$file" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=44100 -t "$seconds" -c:v mpeg4 -b:v 2M -g 50 -vtag XVID \
  -c:a libmp3lame -b:a 128k "$file"
demux_bench_compare "$file"
