#!/usr/bin/env bash
# roq-bench.sh ROQ_BENCH.EXE [WORKDIR]: RoQ decoding beside ffmpeg in one
# run: a 256x256 roqvideo and stereo roq_dpcm file (30 seconds by default;
# set QM_ROQ_BENCH_SECONDS; ffmpeg's RoQ encoder is slow, so the file is made
# once in WORKDIR) through our source and both decoders into null sinks,
# beside `ffmpeg -threads 1 -i X -f null -`. Times are the best of RUNS (3).
set -euo pipefail
. "$(dirname "$0")/demux-bench-common.sh"
demux_bench_start /tmp/roq-bench "$@"
seconds=${QM_ROQ_BENCH_SECONDS:-30}
file=long-${seconds}s.roq
[ -f "$file" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=256x256:rate=30 \
  -f lavfi -i sine=frequency=440:sample_rate=22050 -t "$seconds" -c:v roqvideo -c:a roq_dpcm -ac 2 "$file"
demux_bench_compare "$file" decode
