#!/usr/bin/env bash
# dialogs-bench.sh BUILD_DIR [WORKDIR] [COUNT] [SIZE] [PART...]: the dialogs'
# workers beside their peers, in one run on the same files:
#   convert  COUNT (200) different camera-size JPEGs (SIZE, 4000x3000) to PNG
#            (the library's default level) and to TIFF, beside `mogrify
#            -format` and a `vips copy` loop in one process; for PNG also
#            beside that loop with libpng's adaptive row filters, which is
#            what our writer asks of libpng (vips' own default is no row
#            filter: less deflate work, bigger files). QM_CONVERT_PEERS
#            chooses among "mogrify vips vips-filtered";
#   find     a tree of 100,000 files searched for "cat" by the find dialog and
#            through the browser (QM_FIND_ROUNDS rounds, 5), beside a bare
#            FindFirstFileExW walk in the same process and `find -iname`;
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
for t in mogrify vips jpegtran find python3; do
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
# The camera pictures: COUNT different ones. A few dozen made by ImageMagick
# from sources of their own (plasma of its own seed, gradients, patterns)
# with a grain of noise as a sensor gives; the rest from those, each rolled
# by its own offset, its colours turned and saved at its own quality, so
# that no two compress alike (a noisy source costs seconds a picture).
pictures=$work/pictures
if [ "$(ls "$pictures" 2>/dev/null | wc -l)" != "$count" ] || [ "$(cat "$work/size" 2>/dev/null)" != "$size:2" ]; then
  fresh "$pictures"
  sources=(plasma:fractal "gradient:red-blue" "radial-gradient:yellow-navy" "pattern:checkerboard" "plasma:green-purple"
           "pattern:hexagons" "gradient:white-black" "plasma:orange-teal")
  bases=$((count < 48 ? count : 48))
  for i in $(seq 0 $((bases - 1))); do
    echo "$i ${sources[$((i % ${#sources[@]}))]}"
  done | xargs -r -P "$(nproc)" -L 1 sh -c 'convert -size "$1" -seed "$(($2 + 1))" "$3" -attenuate 0.$((2 + $2 % 7)) \
      +noise Gaussian -modulate 100,$((60 + $2 % 80)),$(($2 * 7 % 200)) -quality $((85 + $2 % 11)) \
      "$0/$(printf "IMG_%04d.jpg" "$2")"' "$pictures" "$size"
  for i in $(seq "$bases" $((count - 1))); do
    echo "$i $(printf 'IMG_%04d.jpg' $((i * 7 % bases)))"
  done | xargs -r -P "$(nproc)" -L 1 sh -c 'cd "$0" && convert "$2" -roll +$(($1 * 37 % 4000))+$(($1 * 53 % 3000)) \
      -modulate 100,$((70 + $1 % 60)),$(($1 * 11 % 200)) -quality $((85 + $1 % 11)) "$(printf "IMG_%04d.jpg" "$1")"' \
      "$pictures"
  echo "$size:2" >"$work/size"
fi
echo "== $count pictures of $size ($(du -sh "$pictures" | cut -f1)), $(nproc) processors"

vips_loop() {  # FORMAT OUT [SAVE OPTIONS]
  python3 "$here/vips_copy_loop.py" "$1${3:-}" "$2" "$pictures"/*.jpg >/dev/null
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
      for p in ${QM_CONVERT_PEERS:-mogrify vips vips-filtered}; do
        fresh "$work/out"
        case $p in
        mogrify) peer "mogrify -format $ext" mogrify -path "$work/out" -format "$ext" "$pictures"/*.jpg ;;
        vips) peer "vips copy loop" vips_loop "$ext" "$work/out" ;;
        vips-filtered)
          [ "$ext" = png ] || continue
          peer "vips copy loop, adaptive row filters" vips_loop "$ext" "$work/out" "[filter=all]" ;;
        *) echo "unknown peer: $p" >&2; exit 2 ;;
        esac
        echo "   $p wrote $(du -sh "$work/out" | cut -f1)"
      done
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
    echo "-- find over 100,000 files, ${QM_FIND_ROUNDS:-5} rounds each"
    echo "load $(load)"
    ours find "$(winpath "$tree")" cat "${QM_FIND_ROUNDS:-5}"
    echo "load $(load)"
    ours find-browser "$(winpath "$tree")" cat "${QM_FIND_ROUNDS:-5}"
    echo "load $(load)"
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
