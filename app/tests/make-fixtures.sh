#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: pictures for the application core's image cache,
# thumbnail and picture-switch tests, made by ImageMagick.
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
command -v convert >/dev/null || { echo "app fixtures: ImageMagick missing" >&2; exit 0; }
cd "$out"

# One 400 x 300 picture in every format the program decodes and ImageMagick writes.
convert -size 400x300 gradient:red-blue -fill yellow -draw "circle 200,150 200,60" \
  -fill black -draw "rectangle 10,10 60,60" pic.png
for ext in bmp gif jpg tif tga pcx psd ras; do convert pic.png "pic.$ext"; done
convert pic.png -monochrome pic.wbmp
convert pic.png -resize 64x48 pic.ico
# A 300 x 400 portrait and a 3000 x 2000 photograph-sized JPEG.
convert pic.png -rotate 90 portrait.png
convert -size 3000x2000 gradient:green-white -quality 90 large.jpg
# A PNG wearing a JPEG name, and a JPEG cut short before its pixels.
cp pic.png png-named.jpg
head -c 300 pic.jpg > broken.jpg
