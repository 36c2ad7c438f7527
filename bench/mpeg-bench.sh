#!/usr/bin/env bash
# mpeg-bench.sh MPEG_BENCH.EXE [WORKDIR]: the MPEG splitter beside ffmpeg in
# one run: a transport stream and a program stream of 1 GB each (set
# QM_MPEG_BENCH_MB), MPEG-2 video and MP2, demultiplexed into null sinks
# beside `ffmpeg -i X -c copy -f null -`, both given as rates. The files are
# made once in WORKDIR (a minute of video muxed again end to end up to the
# size); remove WORKDIR afterwards. Times are the best of RUNS (3).
set -euo pipefail
. "$(dirname "$0")/demux-bench-common.sh"
demux_bench_start /tmp/mpeg-bench "$@"
mb=${QM_MPEG_BENCH_MB:-1024}
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
[ -f minute.ts ] || ff -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 60 -c:v mpeg2video -b:v 8M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f mpegts minute.ts
for kind in mpegts vob; do
  ext=${kind/mpegts/ts}
  file=long-${mb}MB.$ext
  [ -f "$file" ] || ff -stream_loop -1 -i minute.ts -c copy -fs $((mb * 1048576)) -f $kind "$file"
  out=$(demux_bench_compare "$file")
  echo "$out"
  # Rates: the file's megabytes over our pass and over ffmpeg's own loop.
  size=$(stat -c %s "$file")
  ours=$(echo "$out" | sed -n 's/.*best of [0-9]* \([0-9.]*\) s,.*/\1/p')
  theirs=$(echo "$out" | sed -n 's/.*(process), \([0-9.]*\) s (-benchmark).*/\1/p')
  awk -v b="$size" -v o="$ours" -v t="$theirs" 'BEGIN { printf "rate: ours %.0f MB/s, ffmpeg %.0f MB/s (-benchmark), ours/ffmpeg %.2f\n", b / 1048576 / o, b / 1048576 / t, t / o }'
done
