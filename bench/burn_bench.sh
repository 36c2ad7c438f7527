#!/usr/bin/env bash
# burn_bench.sh BUILD_DIR [WORK_DIR]: times the disc image writer (mkimage.exe
# under Wine) against `xorriso -as mkisofs -J` and `genisoimage -J` on the same
# three trees, side by side in one run:
#   mixed  about 2 GiB of mixed files (sparse files for the bulk, random data)
#   small  50,000 small files in 100 folders
#   many   20,000 small files in one folder, all alike once cut to 8.3 names
# Each command runs RUNS times (default 3) after one warm-up; the median wall
# time gives MB/s (source bytes) and files/s. All three write ISO9660 level 1
# with Joliet. TREES="many" (a list) times only those trees.
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-/tmp/burn-bench}
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$build" "$work"
fi
wine=/usr/lib/wine/wine64
mkimage=$build/burn/engine/tools/mkimage.exe
winpath() { echo "Z:${1//\//\\}"; }

make_tree() {  # name: makes the tree once; a marker says it is complete
  local dir=$work/$1
  [ -f "$work/.$1" ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  case $1 in
    mixed)
      # Bulk: sparse files, 6 x 256 MiB; then 120 files of 1 to 4 MiB of
      # random data and 2,000 small ones.
      for i in 1 2 3 4 5 6; do truncate -s $((256 << 20)) "$dir/video$i.mpg"; done
      head -c $((4 << 20)) /dev/urandom > "$work/chunk"
      mkdir -p "$dir/photos" "$dir/docs"
      for i in $(seq 1 120); do head -c $(((i % 4 + 1) << 20)) "$work/chunk" > "$dir/photos/img_$i.jpg"; done
      for i in $(seq 1 2000); do head -c $((i * 37 % 9000)) "$work/chunk" > "$dir/docs/note $i.txt"; done
      ;;
    small)
      for d in $(seq 1 100); do
        mkdir -p "$dir/folder $d"
        for f in $(seq 1 500); do printf 'file %d of folder %d\n' $f $d > "$dir/folder $d/item $f.txt"; done
      done
      ;;
    many)
      for i in $(seq -w 1 20000); do echo "photo $i" > "$dir/photo number $i.jpeg"; done
      ;;
  esac
  touch "$work/.$1"
}

median_time() {  # command...: median wall seconds of $runs runs, after one warm-up
  "$@" >/dev/null 2>&1
  local times=()
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

report() {  # tree label seconds
  local bytes files
  bytes=$(du -sb --apparent-size "$work/$1" | cut -f1)
  files=$(find "$work/$1" -type f | wc -l)
  awk -v l="$2" -v t="$3" -v b="$bytes" -v f="$files" -v tree="$1" \
    'BEGIN {printf "%-6s %-28s %7.2f s  %8.1f MB/s  %8.0f files/s\n", tree, l, t, b / t / 1e6, f / t}'
}

for tree in ${TREES:-mixed small many}; do
  make_tree $tree
  src=$work/$tree img=$work/$tree.iso
  report $tree "ours (mkimage, Wine)" "$(median_time "$wine" "$mkimage" --quiet --type 1 --level 0 \
    "$(winpath "$src")" "$(winpath "$img")")"
  report $tree "xorriso -as mkisofs -J" "$(median_time xorriso -as mkisofs -J -quiet -o "$img" "$src")"
  report $tree "genisoimage -J" "$(median_time genisoimage -J -quiet -o "$img" "$src")"
  rm -f "$img"
done
