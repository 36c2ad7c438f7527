#!/usr/bin/env bash
# dialogs-bench.sh BUILD_DIR [WORKDIR] [COUNT] [SIZE] [PART...]: the dialogs'
# workers beside their peers, in one run on the same files:
#   convert  COUNT (200) camera-size JPEGs (SIZE, 4000x3000) to PNG and to
#            TIFF, beside `mogrify -format` and a `vips copy` loop;
#   find     a tree of 100,000 files searched for "cat", beside `find -iname`;
#   preview  one brightness preview pass on 6000x4000 beside the bare filter;
#   batch    brightness on 50 of the JPEGs beside `mogrify -brightness-contrast`,
#            and 50 lossless quarter turns beside a `jpegtran` loop.
# PARTs choose among them (all by default). Everything runs in this run's own
# Wine prefix; the machine's load is printed with each figure.
set -euo pipefail
build=$(cd "$1" && pwd) work=${2:-/tmp/dialogs-bench} count=${3:-200} size=${4:-4000x3000}
shift $(($# < 4 ? $# : 4))
parts=${*:-convert find preview batch}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$build" "$work" "$count" "$size" $parts
fi
for t in mogrify vips jpegtran find; do
  command -v $t >/dev/null || { echo "missing peer: $t (third_party/install-packages.sh installs it)" >&2; exit 1; }
done
winpath() { echo "Z:${1//\//\\}"; }
now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
load() { cut -d' ' -f1 /proc/loadavg; }
ours() { /usr/lib/wine/wine64 "$build/bench/dialogs_bench.exe" "$(winpath "$build/app")" "$@"; }
# peer NAME COMMAND...: runs the command and prints its time.
peer() {
  local name=$1 s e
  shift
  s=$(now)
  "$@"
  e=$(now)
  echo "$name: $(ms "$s" "$e") ms (load $(load))"
}
fresh() { rm -rf "$1" && mkdir -p "$1"; }

mkdir -p "$work"
# The camera pictures: one made by ImageMagick, copied under COUNT names.
pictures=$work/pictures
if [ "$(ls "$pictures" 2>/dev/null | wc -l)" != "$count" ] || [ "$(cat "$work/size" 2>/dev/null)" != "$size" ]; then
  fresh "$pictures"
  convert -size "$size" plasma:fractal -seed 7 -quality 92 "$pictures/IMG_0000.jpg"
  for i in $(seq 1 $((count - 1))); do cp "$pictures/IMG_0000.jpg" "$pictures/$(printf 'IMG_%04d.jpg' "$i")"; done
  echo "$size" >"$work/size"
fi
echo "== $count pictures of $size ($(du -sh "$pictures" | cut -f1)), $(nproc) processors"

vips_loop() {  # FORMAT OUT
  for f in "$pictures"/*.jpg; do b=${f##*/}; vips copy "$f" "$2/${b%.jpg}.$1"; done
}
for part in $parts; do
  case $part in
  convert)
    for format in ${QM_CONVERT_FORMATS:-png:4 tif:10}; do
      ext=${format%:*} index=${format#*:}
      echo "-- convert to $ext"
      fresh "$work/out"
      echo "load $(load)"
      ours convert "$(winpath "$pictures")" "$(winpath "$work/out")" "$index"
      echo "   ours wrote $(du -sh "$work/out" | cut -f1)"
      fresh "$work/out"
      peer "mogrify -format $ext" mogrify -path "$work/out" -format "$ext" "$pictures"/*.jpg
      fresh "$work/out"
      peer "vips copy loop" vips_loop "$ext" "$work/out"
      echo "   vips wrote $(du -sh "$work/out" | cut -f1)"
    done
    rm -rf "$work/out"
    ;;
  find)
    tree=$work/tree
    if [ "$(cat "$work/tree.stamp" 2>/dev/null)" != 100000 ]; then
      fresh "$tree"
      # 100 folders of 10 subfolders of 100 files; every 97th name holds "cat".
      python3 - "$tree" <<'EOF'
import os, sys
root, n = sys.argv[1], 0
for a in range(100):
    for b in range(10):
        folder = os.path.join(root, "f%02d" % a, "s%d" % b)
        os.makedirs(folder)
        for c in range(100):
            name = ("Cat_%06d.jpg" if n % 97 == 0 else "IMG_%06d.jpg") % n
            open(os.path.join(folder, name), "w").close()
            n += 1
EOF
      echo 100000 >"$work/tree.stamp"
    fi
    echo "-- find over 100,000 files"
    echo "load $(load)"
    ours find "$(winpath "$tree")" cat
    s=$(now)
    found=$(find "$tree" -iname '*cat*' | wc -l)
    e=$(now)
    echo "find -iname: $(ms "$s" "$e") ms, $found found (load $(load))"
    ;;
  preview)
    echo "-- one preview pass, 6000x4000"
    echo "load $(load)"
    ours preview 6000 4000
    ;;
  batch)
    echo "-- batch over 50 pictures"
    for job in 164:brightness 476:rotation; do
      command=${job%:*}
      fresh "$work/batch"
      cp $(ls "$pictures"/*.jpg | head -50) "$work/batch/"
      echo "load $(load)"
      ours batch "$(winpath "$work/batch")" "$command"
      fresh "$work/batch"
      cp $(ls "$pictures"/*.jpg | head -50) "$work/batch/"
      if [ "$command" = 164 ]; then
        peer "mogrify -brightness-contrast 40" mogrify -brightness-contrast 40x0 "$work/batch"/*.jpg
      else
        jpegtran_loop() {
          for f in "$work/batch"/*.jpg; do jpegtran -rotate 90 -copy all -outfile "$f.tmp" "$f" && mv "$f.tmp" "$f"; done
        }
        peer "jpegtran loop" jpegtran_loop
      fi
    done
    rm -rf "$work/batch"
    ;;
  *) echo "unknown part: $part" >&2; exit 2 ;;
  esac
done
