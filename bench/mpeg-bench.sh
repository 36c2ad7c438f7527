#!/usr/bin/env bash
# mpeg-bench.sh MPEG_BENCH.EXE [WORKDIR]: the MPEG splitter beside ffmpeg in
# one run: a transport stream and a program stream of 1 GB each (set
# QM_MPEG_BENCH_MB), MPEG-2 video and MP2, demultiplexed into null sinks
# beside `ffmpeg -i X -c copy -f null -`, both given as rates. The files are
# made once in WORKDIR (a minute of video muxed again end to end up to the
# size); remove WORKDIR afterwards. Times: the best and the median of RUNS
# (3) rounds. QM_MPEG_BENCH_ALSO names a second bench program (another build
# of the splitter) timed in the same rounds; QM_MPEG_BENCH_KINDS=mpegts (or
# vob) times one of the two files.
set -euo pipefail
. "$(dirname "$0")/demux-bench-common.sh"
demux_bench_start /tmp/mpeg-bench "$@"
mb=${QM_MPEG_BENCH_MB:-1024}
also_exe=${QM_MPEG_BENCH_ALSO:+$(realpath "$QM_MPEG_BENCH_ALSO")}
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
[ -f minute.ts ] || ff -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 60 -c:v mpeg2video -b:v 8M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f mpegts minute.ts
# best_median T...: the best and the median of the times.
best_median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { printf "%s %s", t[1], t[int((NR + 1) / 2)] }'; }
# warm FILE: the whole file read once, so each timed pass, ours or ffmpeg's,
# starts with it in the page cache (the first touch otherwise lands on
# whichever side runs first).
warm() { cat "$1" >/dev/null; }
# ours EXE FILE: seconds of one pass of a bench program.
ours() {
  /usr/lib/wine/wine64 "$1" 1 "Z:${work//\//\\}\\$2" | sed -n 's/.*best of 1 \([0-9.]*\) s,.*/\1/p'
}
# rate NAME SIZE TIMES...: megabytes a second, best and median.
rate() {
  local name=$1 size=$2
  shift 2
  read -r b m <<<"$(best_median "$@")"
  awk -v n="$name" -v s="$size" -v b="$b" -v m="$m" 'BEGIN { printf "%s %.0f, %.0f MB/s", n, s / 1048576 / b, s / 1048576 / m }'
}
for kind in ${QM_MPEG_BENCH_KINDS:-mpegts vob}; do
  ext=${kind/mpegts/ts}
  file=long-${mb}MB.$ext
  [ -f "$file" ] || ff -stream_loop -1 -i minute.ts -c copy -fs $((mb * 1048576)) -f $kind "$file"
  # Rounds of one pass of each side in turn, so a change of load on the
  # machine touches all alike.
  echo "== $file ($(stat -c %s "$file") bytes), load $(cut -d' ' -f1-3 /proc/loadavg)"
  mine=() also=() theirs=()
  for _ in $(seq "$runs"); do
    warm "$file"
    mine+=("$(ours "$exe" "$file")")
    if [ -n "$also_exe" ]; then
      warm "$file"
      also+=("$(ours "$also_exe" "$file")")
    fi
    warm "$file"
    theirs+=("$(ffmpeg -nostdin -hide_banner -nostats -benchmark -i "$file" -c copy -f null - 2>&1 |
      sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')")
  done
  echo "ours: ${mine[*]} s${also_exe:+; also: ${also[*]} s}; ffmpeg -c copy -f null (-benchmark): ${theirs[*]} s; load $(cut -d' ' -f1-3 /proc/loadavg)"
  # Rates: the file's megabytes over our pass and over ffmpeg's own loop.
  size=$(stat -c %s "$file")
  read -r ob om <<<"$(best_median "${mine[@]}")"
  read -r tb tm <<<"$(best_median "${theirs[@]}")"
  echo "rate (best, median of $runs): $(rate ours "$size" "${mine[@]}")${also_exe:+; $(rate also "$size" "${also[@]}")}; $(rate ffmpeg "$size" "${theirs[@]}")"
  awk -v ob="$ob" -v om="$om" -v tb="$tb" -v tm="$tm" 'BEGIN { printf "ours/ffmpeg %.2f, %.2f\n", tb / ob, tm / om }'
done
