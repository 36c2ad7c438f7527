#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: pictures for the application core's image cache,
# thumbnail and picture-switch tests, made by ImageMagick.
# tools: convert exiftool tgatoppm cmp
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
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
# pic.tga's rows as netpbm's tgatoppm reads them (ImageMagick's plain decode
# keeps a bottom-up file's stored order; with -auto-orient it must agree).
tgatoppm pic.tga > tga-rows.ppm 2>/dev/null
convert pic.tga -auto-orient -depth 8 rgb:tga-auto.rgb
convert tga-rows.ppm -depth 8 rgb:tga-rows.rgb
cmp -s tga-auto.rgb tga-rows.rgb || { echo "tgatoppm and convert -auto-orient disagree on pic.tga" >&2; exit 1; }
convert tga-rows.ppm tga-rows.bmp
rm tga-rows.ppm tga-auto.rgb tga-rows.rgb
# Pictures whose pixels carry alpha: the left half clear, the right opaque red.
convert -size 200x150 xc:none -fill red -draw "rectangle 100,0 199,149" PNG32:alpha.png
convert alpha.png alpha.tga
# A PNG wearing a JPEG name, and a JPEG cut short before its pixels.
cp pic.png png-named.jpg
head -c 300 pic.jpg > broken.jpg

# Pictures with metadata for the saving tests: Exif, IPTC and XMP together,
# and XMP alone, written by exiftool.
convert pic.png -resize 160x120 -quality 90 meta.jpg
exiftool -q -overwrite_original -Make=Quillmarten -Model="Test Camera" -DateTimeOriginal="2024:05:06 07:08:09" \
  -IPTC:Keywords=harbour -IPTC:City=Tolvane -XMP-dc:Title=Harbour meta.jpg
convert pic.png -resize 160x120 -quality 90 -strip xmp-only.jpg
exiftool -q -overwrite_original -XMP-dc:Title="Only XMP" xmp-only.jpg

# A camera picture taken with the camera turned: Exif and XMP orientation 6,
# its pixel sizes, and an Exif thumbnail of four coloured quarters (red, lime,
# blue and yellow from the top left, reading order) whose places tell a turn.
convert -size 320x240 xc:red -fill lime -draw "rectangle 160,0 319,119" -fill blue -draw "rectangle 0,120 159,239" \
  -fill yellow -draw "rectangle 160,120 319,239" -sampling-factor 2x2 -quality 92 turned.jpg
convert turned.jpg -resize 160x120 -quality 90 turned-thumb.jpg
exiftool -q -overwrite_original -Make=Quillcam -Model="Sideways" -Orientation#=6 -XMP-tiff:Orientation#=6 \
  -ExifImageWidth=320 -ExifImageHeight=240 "-ThumbnailImage<=turned-thumb.jpg" turned.jpg
rm turned-thumb.jpg

# Zip archives written by other programs, for the archive reader's fuzz
# seeds: Python's test archives from Debian (a folder entry, a code page 437
# name, stored and deflated members) and one of Info-ZIP's with a folder.
# inputs: /usr/lib/python3.11/test/zipdir.zip /usr/lib/python3.11/test/zip_cp437_header.zip
# inputs: /usr/lib/python3.11/test/test_importlib/zipdata01/ziptestdata.zip
# inputs: /usr/lib/python3.11/test/test_importlib/namespace_pkgs/nested_portion1.zip
# tools: zip
mkdir -p zips
cp /usr/lib/python3.11/test/zipdir.zip zips/python_dir.zip
cp /usr/lib/python3.11/test/zip_cp437_header.zip zips/python_cp437.zip
cp /usr/lib/python3.11/test/test_importlib/zipdata01/ziptestdata.zip zips/python_importlib.zip
cp /usr/lib/python3.11/test/test_importlib/namespace_pkgs/nested_portion1.zip zips/python_nested.zip
mkdir -p zipsrc/inner && printf 'first member\n' > zipsrc/a.txt && convert -size 16x16 xc:red zipsrc/inner/b.png
(cd zipsrc && zip -q -r -X ../zips/infozip.zip a.txt inner)
rm -rf zipsrc
