#!/usr/bin/env bash
# make-codec-fixtures.sh OUTDIR: pictures for the tests of the codecs over the
# codec libraries, made by independent tools (libjpeg-turbo's cjpeg, djpeg and
# jpegtran, ImageMagick, netpbm, libtiff's tools, OpenJPEG's opj_compress,
# jbigkit's pbmtojbg), each with the tool's own decode as the reference:
# NAME.rgb (8-bit RGB, top row first), NAME.gray (8-bit grey) or NAME.rgba.
# Called by make-fixtures.sh after photo.bmp exists.
set -euo pipefail
out=$1
cd "$out"
have() { command -v "$1" >/dev/null; }

# ---- JPEG ----
if have cjpeg && have djpeg && have jpegtran; then
  convert photo.bmp ppm:photo.ppm
  convert photo.bmp -colorspace gray pgm:photo.pgm
  cjpeg -quality 90 photo.ppm > j_base.jpg
  cjpeg -quality 85 -progressive photo.ppm > j_prog.jpg
  cjpeg -quality 90 -sample 1x1 -optimize photo.ppm > j_444.jpg
  cjpeg -quality 90 -restart 2 -arithmetic photo.ppm > j_arith.jpg
  cjpeg -quality 90 photo.pgm > j_gray.jpg
  for f in j_base j_prog j_444 j_arith; do djpeg -pnm "$f.jpg" | convert - -depth 8 "rgb:$f.rgb"; done
  djpeg -pnm j_gray.jpg | convert - -depth 8 gray:j_gray.gray
  for s in 2 4 8; do djpeg -scale "1/$s" -pnm j_base.jpg | convert - -depth 8 "rgb:j_base_s$s.rgb"; done
  djpeg -scale 1/4 -pnm j_gray.jpg | convert - -depth 8 gray:j_gray_s4.gray
  # Adobe CMYK (inverted values) and ImageMagick's RGB of it.
  convert photo.bmp -resize 160x120 -colorspace CMYK -quality 92 j_cmyk.jpg
  convert j_cmyk.jpg -colorspace sRGB -depth 8 rgb:j_cmyk.rgb
  # 100 rows: the progress batches.
  convert photo.bmp -resize '40x100!' ppm:- | cjpeg > j_100rows.jpg
  # Lossless transforms: 4:2:0 pictures, one a whole number of iMCUs
  # (64x48), one with a partial iMCU column (72x48), one smaller than one
  # iMCU (12x12); with a comment and Exif so that marker copying shows.
  convert photo.bmp -resize '64x48!' ppm:- | cjpeg -quality 90 | wrjpgcom -comment "lossless test" > t_64x48.jpg
  exiftool -q -overwrite_original -Artist="Test Artist" -Orientation#=6 t_64x48.jpg
  convert photo.bmp -resize '72x48!' ppm:- | cjpeg -quality 90 > t_72x48.jpg
  convert photo.bmp -resize '12x12!' ppm:- | cjpeg -quality 90 > t_12x12.jpg
  cjpeg -quality 80 -progressive -sample 2x1 photo.ppm > t_prog422.jpg
  for f in t_64x48 t_72x48 t_12x12 t_prog422; do
    jpegtran -copy all -trim -flip horizontal "$f.jpg" > "$f.fh.jpg"
    jpegtran -copy all -trim -flip vertical "$f.jpg" > "$f.fv.jpg"
    for a in 90 180 270; do jpegtran -copy all -trim -rotate $a "$f.jpg" > "$f.r$a.jpg"; done
  done
fi
