#!/usr/bin/env bash
# mpeg-bench.sh MPEG_BENCH.EXE [WORKDIR]: the MPEG splitter beside ffmpeg in
# one run: a transport stream and a program stream of 1 GB each (set
# QM_MPEG_BENCH_MB), MPEG-2 video and MP2, demultiplexed into null sinks
# beside `ffmpeg -i X -c copy -f null -`, both given as rates. The files are
# made once in WORKDIR (a minute of video muxed again end to end up to the
# size); remove WORKDIR afterwards. Times: the best and the median of RUNS
# (3) rounds.
set -euo pipefail
. "$(dirname "$0")/demux-bench-common.sh"
demux_bench_start /tmp/mpeg-bench "$@"
mb=${QM_MPEG_BENCH_MB:-1024}
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
[ -f minute.ts ] || ff -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 60 -c:v mpeg2video -b:v 8M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f mpegts minute.ts
# best_median T...: the best and the median of the times.
best_median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { printf "%s %s", t[1], t[int((NR + 1) / 2)] }'; }
for kind in mpegts vob; do
  ext=${kind/mpegts/ts}
  file=long-${mb}MB.$ext
  [ -f "$file" ] || ff -stream_loop -1 -i minute.ts -c copy -fs $((mb * 1048576)) -f $kind "$file"
  # Rounds of one pass of ours and one of ffmpeg in turn, so a change of
  # load on the machine touches both alike.
  echo "== $file ($(stat -c %s "$file") bytes), load $(cut -d' ' -f1-3 /proc/loadavg)"
  ours=() theirs=()
  for _ in $(seq "$runs"); do
    out=$(/usr/lib/wine/wine64 "$exe" 1 "Z:${work//\//\\}\\$file")
    ours+=("$(echo "$out" | sed -n 's/.*best of 1 \([0-9.]*\) s,.*/\1/p')")
    theirs+=("$(ffmpeg -nostdin -hide_banner -nostats -benchmark -i "$file" -c copy -f null - 2>&1 |
      sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')")
  done
  echo "ours: ${ours[*]} s; ffmpeg -c copy -f null (-benchmark): ${theirs[*]} s; load $(cut -d' ' -f1-3 /proc/loadavg)"
  # Rates: the file's megabytes over our pass and over ffmpeg's own loop.
  size=$(stat -c %s "$file")
  read -r ob om <<<"$(best_median "${ours[@]}")"
  read -r tb tm <<<"$(best_median "${theirs[@]}")"
  awk -v b="$size" -v ob="$ob" -v om="$om" -v tb="$tb" -v tm="$tm" -v n="$runs" 'BEGIN {
    m = b / 1048576
    printf "rate (best, median of %d): ours %.0f, %.0f MB/s; ffmpeg %.0f, %.0f MB/s; ours/ffmpeg %.2f, %.2f\n",
      n, m / ob, m / om, m / tb, m / tm, tb / ob, tm / om }'
done
