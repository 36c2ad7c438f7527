#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: pictures for the image library's tests, made by
# ImageMagick (and a few crafted by craft_fixtures.py), each good one with its
# pixels as ImageMagick decodes them (NAME.rgb: 8-bit RGB, top row first;
# frames of animations as NAME.N.rgb, coalesced).
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
command -v convert >/dev/null || { echo "imaging fixtures: ImageMagick missing" >&2; exit 0; }
cd "$out"

# The source picture: odd width (row padding), gradient, a disc and a few hard edges.
convert -size 37x23 gradient:red-blue -fill yellow -draw "circle 18,11 18,3" \
  -fill black -draw "rectangle 2,2 6,6" -fill white -draw "point 36,22" src.png
convert src.png -depth 8 rgb:src.rgb

# BMP variants ImageMagick writes.
convert src.png -monochrome BMP3:bmp1.bmp
convert src.png -colors 16 -type palette -compress none BMP3:bmp4.bmp
convert src.png -colors 200 -type palette -compress none BMP3:bmp8.bmp
convert src.png -colors 200 -type palette -compress RLE BMP3:imrle8.bmp
convert src.png -define bmp:subtype=RGB555 BMP:bf555v5.bmp
convert src.png -define bmp:subtype=RGB565 BMP:bf565v5.bmp
convert src.png -type truecolor BMP3:bmp24.bmp
convert src.png -alpha set -channel A -evaluate set 50% +channel BMP:bf32v5.bmp
convert src.png -type truecolor BMP2:os2_24.bmp
convert src.png -colors 16 -type palette BMP2:os2_8.bmp

# The ones crafted by hand (ImageMagick still decodes them for the reference).
python3 "$here/craft_fixtures.py" "$out" src.rgb 37 23

for f in bmp1 bmp4 bmp8 imrle8 bf555v5 bf565v3 bf565v5 bmp24 bf32v5 os2_24 os2_8 topdown24 rgb32 rgb555 topdown8 rle4 rle8; do
  convert "$f.bmp" -depth 8 "rgb:$f.rgb"
done
convert "icon4.ico[0]" -depth 8 rgba:icon4.0.rgba
convert "icon4.ico[1]" -depth 8 rgba:icon4.1.rgba
convert src.png -alpha set -channel A -evaluate set 50% +channel -resize 16x16! ico32.ico

# GIFs: plain, interlaced, transparent (frame smaller than the screen), animated.
convert src.png -colors 64 plain.gif
convert src.png -colors 64 -interlace GIF interlaced.gif
for f in plain interlaced; do convert "$f.gif" -depth 8 "rgb:$f.rgb"; done
convert -size 40x30 xc:none -fill red -draw "rectangle 5,5 20,20" -fill blue -draw "circle 30,20 30,26" transparent.gif
convert transparent.gif -depth 8 rgba:transparent.rgba
# Animation: every frame remapped to one colour map (a single global table),
# later frames smaller than the screen at offsets, delays 10, 20, 30, 40.
convert -size 48x32 xc:white -fill green -draw "rectangle 0,0 47,7" \
  -fill blue -draw "rectangle 0,24 47,31" +dither -colors 8 map.gif
convert -delay 10 -dispose none map.gif \
  \( -size 12x10 xc:red -set delay 20 -repage +4+6 \) \
  \( -size 20x8 xc:blue -set delay 30 -repage +20+12 \) \
  \( -size 6x6 xc:green -set delay 40 -repage +40+0 \) \
  +dither -remap map.gif -loop 0 anim.gif
convert anim.gif -coalesce -depth 8 +adjoin "rgb:anim.%d.rgb"


# Resize reference: a photograph-like picture (plasma clouds with a rose
# pasted in for hard detail) and ImageMagick's -scale of it. -scale is the
# true area average: each destination pixel averages the source area it
# covers, partly covered pixels weighted by their share. (-filter box
# -resize instead weighs whole pixels whose centres fall in the window.)
convert -seed 4711 -size 640x480 plasma:fractal -blur 0x1.5 \
  \( rose: -resize '300x200!' \) -geometry +170+140 -composite -type truecolor BMP3:photo.bmp
for size in 211x157 320x240 1000x750; do
  convert photo.bmp -scale "$size!" -type truecolor "BMP3:photo_scale_$size.bmp"
done
convert photo.bmp -filter box -resize '211x157!' -type truecolor BMP3:photo_box_211x157.bmp

# Pictures for the codecs over the codec libraries (JPEG, PNG, TIFF, JPEG-2000, PNM, JBIG).
bash "$here/make-codec-fixtures.sh" "$out"  # codec fixtures: 5
