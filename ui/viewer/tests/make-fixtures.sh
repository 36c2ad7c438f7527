#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: pictures for the image view's tests, made by
# ImageMagick, each with ImageMagick's own decode beside it as raw 8-bit RGB
# (NAME.rgb) for the screenshots to be compared with.
# tools: convert head jpegtran exiftool
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
cd "$out"

# A 300 x 200 picture with sharp edges and smooth ramps.
convert -size 300x200 gradient:orange-navy -fill white -draw "circle 150,100 150,30" \
  -fill black -draw "rectangle 10,10 49,49" -fill lime -draw "line 0,199 299,0" -depth 8 pic.png
convert pic.png -quality 90 pic.jpg
convert pic.png -type TrueColor bmp3:pic.bmp   # rows stored bottom-up
for f in pic.png pic.jpg pic.bmp; do convert "$f" -depth 8 "rgb:$f.rgb"; done
# A picture with an alpha channel.
convert -size 120x80 xc:none -fill "rgba(255,0,0,0.5)" -draw "rectangle 10,10 109,69" -depth 8 alpha.png
# An animation of three frames: 100 ms, 0 ms, 200 ms.
convert -size 40x30 -delay 10 xc:red -delay 0 xc:lime -delay 20 xc:blue anim.gif
# A still GIF whose only frame has no delay, and a two-page TIFF.
convert -size 40x30 -delay 0 xc:red -delay 10 xc:lime still-first.gif
convert -size 60x40 xc:red xc:blue pages.tif
# A file no decoder takes, and a JPEG cut short.
printf 'not a picture at all' > nothing.jpg
head -c 2000 pic.jpg > cut.jpg
# A 10 x 4000 strip (zoom limits).
convert -size 10x4000 gradient:white-black strip.png
# A JPEG whose sides are whole 4:2:0 blocks (turns losslessly), with
# jpegtran's own turn beside it; a 1-bit picture.
convert -size 320x240 gradient:red-blue -fill white -draw "rectangle 20,20 99,59" -sampling-factor 2x2 -quality 90 turn.jpg
jpegtran -rotate 90 -copy all turn.jpg > turn-cw.jpg
convert -size 64x48 pattern:checkerboard -monochrome -type bilevel bmp3:mono.bmp
# A 640 x 480 JPEG and a three-page TIFF (the title's forms).
convert -size 640x480 xc:skyblue -quality 90 beach.jpg
convert -size 60x40 xc:red xc:lime xc:blue pages3.tif
# A camera's 640 x 480 JPEG with Exif (the end-to-end run's picture).
convert -size 640x480 gradient:gold-teal -fill navy -draw "rectangle 40,40 199,139" -sampling-factor 2x2 -quality 92 camera.jpg
exiftool -q -overwrite_original -Make=Quillcam -Model="Frames E2E" -DateTimeOriginal="2024:05:01 10:00:00" camera.jpg
# A 2400 x 1600 JPEG (big enough for a quick eighth-size draft at 100 %)
# of four flat quadrants split at x = 200 and y = 150.
convert -size 2400x1600 xc:yellow -fill red -draw "rectangle 0,0 199,149" -fill blue -draw "rectangle 200,0 2399,149" \
  -fill lime -draw "rectangle 0,150 199,1599" -sampling-factor 2x2 -quality 90 big.jpg
