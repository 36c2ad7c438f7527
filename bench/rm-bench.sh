#!/usr/bin/env bash
# rm-bench.sh RM_BENCH.EXE [WORKDIR]: the RealMedia splitter beside ffmpeg in one
# run: demultiplexing a long RealVideo 2 and AC-3 file (10 minutes by default;
# set QM_RM_BENCH_SECONDS) into null sinks beside
# `ffmpeg -i X -c copy -f null -`. The file is made once in WORKDIR. Times
# are the best of RUNS (3).
set -euo pipefail
. "$(dirname "$0")/demux-bench-common.sh"
demux_bench_start /tmp/rm-bench "$@"
seconds=${QM_RM_BENCH_SECONDS:-600}
file=long-${seconds}s.rm
[ -f "$file" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=44100 -t "$seconds" -c:v rv20 -b:v 2M -g 50 -c:a ac3 -ac 2 "$file"
demux_bench_compare "$file"
