#!/usr/bin/env bash
# thumbnail-bench.sh THUMBNAIL_BENCH.EXE [WORKDIR]: thumbnails per second for
# a folder of 200 camera-size JPEGs (6000 x 4000, 24 megapixels, made here
# once and kept in WORKDIR, never among the test fixtures), fitted into
# 160 x 160: the program's thumbnail cache cold (decode and store) and warm
# (read back from the catalog), beside vipsthumbnail on the same files at the
# same size. ROUNDS (default 3) alternating rounds of: ours on 1 thread,
# vipsthumbnail on 1 thread, ours on 3 job threads, three vipsthumbnail
# processes side by side; then ours on 1 to 8 threads once, and ImageMagick's
# convert -thumbnail for scale. With BEFORE=OTHER_THUMBNAIL_BENCH.EXE, both
# programs write a catalog of the same files on one thread and the two files
# are compared byte for byte. Every round prints the load average. With
# BENCH_LOCK=FILE each round and each later step holds that file's lock
# (flock) while it runs and gives it back between them, so benches sharing a
# machine take turns without one holding it for the whole run.
set -euo pipefail
exe=$1 work=${2:-/tmp/thumbnail-bench}
rounds=${ROUNDS:-3}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
count=200 size=160
mkdir -p "$work/photos" && cd "$work"
if [ ! -f photos/.made ]; then
  # A photograph-like base (fractal plasma with a sharp inset and sensor-like
  # noise, so the files weigh what camera files weigh), then each file a
  # different crop position of it so that no two files are equal.
  convert -seed 11 -size 1500x1000 plasma:fractal -blur 0x1 -resize '6200x4200!' \
    \( rose: -resize '2000x1400!' \) -geometry +2000+1300 -composite \
    -attenuate 0.4 +noise Gaussian -depth 8 ppm:base.ppm
  seq 0 $((count - 1)) | xargs -P "$(nproc)" -I{} sh -c \
    'convert base.ppm -crop "6000x4000+$(( {} % 200 ))+$(( {} % 200 ))" +repage -quality 90 \
       -sampling-factor 2x2 "photos/img$(printf %03d {}).jpg"'
  rm -f base.ppm
  touch photos/.made
fi
winpath() { echo "Z:${1//\//\\}"; }
ns() { date +%s%N; }
rate() { awk -v n="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.1f", n / ((e - s) / 1e9) }'; }
ours() {  # ours THREADS [EXE] [CATALOG]: prints the cold rate; details to ours.log
  local out
  out=$(/usr/lib/wine/wine64 "${2:-$exe}" "$(winpath "$work/photos")" $size "$(winpath "${3:-$work/catalog.qdb}")" "$1" \
        | tr -d '\r')
  echo "$out" >> ours.log
  echo "$out" | awk '/^cold:/ { print $(NF - 2) }'
}
vips1() {  # one vipsthumbnail process on one thread over every file
  rm -rf out && mkdir out
  local s e; s=$(ns)
  VIPS_CONCURRENCY=1 vipsthumbnail -s ${size}x${size} -o "$work/out/%s_vips.jpg" photos/*.jpg; e=$(ns)
  rate $count "$s" "$e"
}
vips3() {  # three single-threaded vipsthumbnail processes sharing the files
  rm -rf out && mkdir out
  local s e; s=$(ns)
  ls photos/*.jpg | VIPS_CONCURRENCY=1 xargs -P 3 -n 10 vipsthumbnail -s ${size}x${size} -o "$work/out/%s_vips.jpg"
  e=$(ns)
  rate $count "$s" "$e"
}
hold() { if [ -n "${BENCH_LOCK:-}" ]; then exec 9>>"$BENCH_LOCK"; flock 9; fi; }
give() { if [ -n "${BENCH_LOCK:-}" ]; then flock -u 9; exec 9>&-; fi; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -g | tail -1; }

echo "== $count JPEGs of 6000x4000 ($(du -sh photos | cut -f1)), box ${size}x${size}, $(nproc) cores"
echo "   vipsthumbnail $(vipsthumbnail --vips-version | head -1)"
: > ours.log
o1=() v1=() o3=() v3=()
for ((r = 1; r <= rounds; ++r)); do
  hold
  echo "-- round $r, load $(cut -d' ' -f1-3 /proc/loadavg)"
  a=$(ours 1); b=$(vips1); c=$(ours 3); d=$(vips3)
  give
  o1+=("$a") v1+=("$b") o3+=("$c") v3+=("$d")
  echo "   per second: ours 1 thread $a, vips 1 thread $b ($(ratio "$a" "$b")x); ours 3 jobs $c ($(ratio "$c" "$b")x vips on 1, $(ratio "$c" "$d")x 3 vips processes $d)"
done
m1=$(median "${o1[@]}") mv1=$(median "${v1[@]}") m3=$(median "${o3[@]}") mv3=$(median "${v3[@]}")
echo "== medians: ours 1 thread $m1/s, vips 1 thread $mv1/s: $(ratio "$m1" "$mv1")x (target >= 2x); best $(best "${o1[@]}")/s against $(best "${v1[@]}")/s"
echo "            ours 3 jobs $m3/s: $(ratio "$m3" "$mv1")x vips on 1 thread (target >= 3x), $(ratio "$m3" "$mv3")x three vips processes ($mv3/s)"
echo "-- ours by job threads (load $(cut -d' ' -f1-3 /proc/loadavg)):"
sweep=()
for t in 1 2 3 4 5 6 7 8; do hold; sweep+=("$(ours $t)"); echo "   $t: ${sweep[-1]}/s (load $(cut -d' ' -f1 /proc/loadavg))"; give; done
echo "   6 jobs against 1: $(ratio "${sweep[5]}" "${sweep[0]}")x (target >= 5x; needs six idle cores)"
echo "-- last run's details:"; tail -6 ours.log | sed 's/^/   /'
hold
s=$(ns); for f in photos/*.jpg; do
  convert -define jpeg:size=$((size * 2))x$((size * 2)) "$f" -thumbnail ${size}x${size} "out/$(basename "$f" .jpg)_im.jpg"
done; e=$(ns)
give
echo "-- convert -define jpeg:size -thumbnail (scaled decode), one process a file: $(rate $count "$s" "$e")/s"
if [ -n "${BEFORE:-}" ]; then
  hold
  echo "-- before ($BEFORE) and after on 1 thread, load $(cut -d' ' -f1-3 /proc/loadavg): $(ours 1 "$BEFORE" "$work/before.qdb")/s and $(ours 1 "$exe" "$work/after.qdb")/s"
  give
  if cmp -s before.qdb after.qdb; then
    echo "-- catalogs of the same $count files, before and after: byte-identical ($(stat -c %s after.qdb) bytes)"
  else
    echo "-- catalogs of the same $count files, before and after: DIFFERENT"; cmp before.qdb after.qdb || true
  fi
fi
