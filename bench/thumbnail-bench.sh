#!/usr/bin/env bash
# thumbnail-bench.sh THUMBNAIL_BENCH.EXE [WORKDIR]: thumbnails per second for
# a folder of 200 camera-size JPEGs (6000 x 4000, 24 megapixels, made here
# once and kept in WORKDIR, never among the test fixtures), fitted into
# 160 x 160: the program's thumbnail cache cold (decode and store) and warm
# (read back from the catalog) on 1 and 3 threads, beside vipsthumbnail and
# ImageMagick's convert -thumbnail on the same files at the same size; and
# the catalog's size per thousand thumbnails.
set -euo pipefail
exe=$1 work=${2:-/tmp/thumbnail-bench}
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
ms() { date +%s%N; }
rate() { awk -v n="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.1f per second (%.2f s)", n / ((e - s) / 1e9), (e - s) / 1e9 }'; }

echo "== $count JPEGs of 6000x4000 ($(du -sh photos | cut -f1)), box ${size}x${size}"
for threads in 1 3; do
  echo "-- program's thumbnail cache under Wine, $threads thread(s):"
  /usr/lib/wine/wine64 "$exe" "$(winpath "$work/photos")" $size "$(winpath "$work/catalog.qdb")" $threads
done

rm -rf out && mkdir -p out
s=$(ms); vipsthumbnail -s ${size}x${size} -o "$work/out/%s_vips.jpg" photos/*.jpg; e=$(ms)
echo "-- vipsthumbnail $(vipsthumbnail --vips-version | head -1): $(rate $count $s $e)"
s=$(ms); for f in photos/*.jpg; do convert "$f" -thumbnail ${size}x${size} "out/$(basename "$f" .jpg)_im.jpg"; done; e=$(ms)
echo "-- convert -thumbnail: $(rate $count $s $e)"
s=$(ms); for f in photos/*.jpg; do
  convert -define jpeg:size=$((size * 2))x$((size * 2)) "$f" -thumbnail ${size}x${size} "out/$(basename "$f" .jpg)_im2.jpg"
done; e=$(ms)
echo "-- convert -define jpeg:size -thumbnail (scaled decode): $(rate $count $s $e)"
