#!/usr/bin/env bash
# flv-bench.sh FLV_BENCH.EXE [WORKDIR]: the FLV splitter beside ffmpeg in one
# run: demultiplexing a long Sorenson and MP3 file (10 minutes by default;
# set QM_FLV_BENCH_SECONDS) into null sinks beside
# `ffmpeg -i X -c copy -f null -`. The file is made once in WORKDIR. Times
# are the best of RUNS (3).
set -euo pipefail
. "$(dirname "$0")/demux-bench-common.sh"
demux_bench_start /tmp/flv-bench "$@"
seconds=${QM_FLV_BENCH_SECONDS:-600}
file=long-${seconds}s.flv
[ -f "$file" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=44100 -t "$seconds" -c:v flv -b:v 2M -g 50 -c:a libmp3lame "$file"
demux_bench_compare "$file"
