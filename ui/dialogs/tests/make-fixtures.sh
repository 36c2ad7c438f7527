#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: pictures for the file dialogs' tests, made by
# ImageMagick and exiftool: a JPEG with Exif and GPS entries, and the
# sources of the conversion runs, each with its pixels as raw 8-bit RGB
# (rgb/NAME.rgb) for the converted files to be compared with; and zip
# archives whose entries are locked by a password (zip -P).
# tools: convert exiftool zip
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
cd "$out"

convert -size 64x48 gradient:red-blue -quality 92 exif.jpg
exiftool -q -overwrite_original -Make=Quillcam -Model=Q1 -DateTimeOriginal="2020:01:02 03:04:05" \
  -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=9.25 -GPSLongitudeRef=E exif.jpg

# Conversion sources: names with upper-case, double and missing extensions.
mkdir -p convert rgb
convert -size 40x30 gradient:yellow-green -quality 95 convert/IMG_0001.JPG
convert -seed 7 -size 33x21 plasma:fractal -type TrueColor bmp3:convert/scan.old.bmp
convert -size 17x9 gradient:white-black -depth 8 png:convert/README
convert -size 24x16 xc:purple -quality 90 convert/photo.jpeg
for f in IMG_0001.JPG scan.old.bmp README photo.jpeg; do
  convert "convert/$f" -depth 8 "rgb:rgb/$f.rgb"
done

# Password-protected archives: two entries under "secret", one under "other".
rm -rf zip && mkdir -p zip/src && cd zip/src
printf 'first' > a.txt && printf 'second' > b.txt && printf 'third' > c.txt
zip -q -P secret ../locked.zip a.txt b.txt
zip -q -P other ../other.zip c.txt
cd .. && rm -rf src

# Batch edits: ten camera-like JPEGs whose sides are whole 16-pixel blocks
# (a lossless quarter turn then has no edge to trim).
cd "$out"
rm -rf batch && mkdir -p batch
for i in 1 2 3 4 5 6 7 8 9 10; do
  convert -seed "$i" -size 64x48 plasma:fractal -quality 90 "batch/p$i.jpg"
done
exiftool -q -overwrite_original -Make=Quillcam -Model=Q1 batch/p1.jpg
