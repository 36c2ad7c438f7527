#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: camera RAW files of every layout the decoder's
# loaders read, made by raw_writers.py from pictures ImageMagick draws, each
# with the mosaic its loader must produce.
# tools: convert python3 exiftool
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cd "$out"
# A smooth picture (soft gradients), a detailed one (the built-in rose photo),
# a flat grey card, and the JPEG preview.
convert -size 96x64 gradient:'#30405a'-'#d0b090' \( -size 96x64 gradient:'#802020'-'#20a040' -rotate 90 -resize 96x64! \) \
  -compose blend -define compose:args=50 -composite -blur 0x1 -depth 8 smooth.png
convert smooth.png -depth 8 rgb:smooth.rgb
convert rose: -depth 8 rose.png
convert rose.png -depth 8 rgb:rose.rgb
convert -size 64x48 xc:'rgb(128,128,128)' -depth 8 rgb:grey.rgb
convert smooth.png -resize 80x60! -quality 90 preview.jpg
python3 "$here/raw_writers.py" "$out"
python3 "$here/raw_writers_makers.py" "$out"
python3 "$here/raw_writers_loaders.py" "$out"
python3 "$here/raw_writers_foveon.py" "$out"
python3 "$here/raw_writers_early.py" "$out"
python3 "$here/raw_writers_more.py" "$out"
python3 "$here/raw_writers_smal.py" "$out"
# The preview as exiftool extracts it from the TIFF raw file (the test's oracle).
exiftool -b -PreviewImage preview.tif > preview.exiftool.jpg
# Maker notes and the CIFF heap as exiftool reads them (times as UTC seconds).
for f in heap.crw nikon_note.nef canon_note.cr2 olympus_note.orf; do
  exiftool -n -S -Make -Model -OwnerName -Rotation -BaseISO -TargetAperture -TargetExposureTime \
    -WB_RGGBLevelsDaylight -WB_RGGBLevelsAsShot -SensorWidth -SensorHeight -FocalLength -FileNumber \
    -CanonModelID -SequenceNumber -ISO -WB_RBLevels -RedBalance -BlueBalance -PreviewImageStart \
    -PreviewImageLength "$f" > "$f.exiftool"
  TZ=UTC exiftool -S -d %s -DateTimeOriginal "$f" >> "$f.exiftool"
done
exiftool -b -JpgFromRaw heap.crw > heap.crw.jpg
