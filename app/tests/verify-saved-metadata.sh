#!/usr/bin/env bash
# verify-saved-metadata.sh APP_TESTS WORKDIR: pictures saved by the program
# (new JPEG copies, a JPEG saved in place, a TIFF copy) are read back by
# exiftool: the JPEG files carry the source's Exif, IPTC and XMP values, the
# TIFF copy carries none of them, and every file is a whole picture; turned
# pictures carry metadata that says they are turned. Where
# a small file system can be mounted, a save onto a full disk keeps the old file.
set -euo pipefail
tests=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
for t in exiftool identify convert; do
  command -v $t >/dev/null || { echo "missing tool: $t (third_party/install-packages.sh installs it)"; exit 1; }
done
[ -f "${QM_FIXTURES:-}/app/meta.jpg" ] || { echo "fixtures missing: ${QM_FIXTURES:-}/app/meta.jpg (./test.sh makes them)"; exit 1; }
umount "$work/full" 2>/dev/null || true
rm -rf "$work" && mkdir -p "$work"
QM_SAVING_OUT="Z:${work//\//\\}" /usr/lib/wine/wine64 "$tests" --gtest_filter='PictureSavingVerify.Write*'
failed=0
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }
tag() { exiftool -s3 -"$2" "$work/$1"; }

for f in copy.jpg in-place.jpg; do
  [ "$(tag $f EXIF:Make)" = Quillmarten ] || fail "$f: Exif Make is '$(tag $f EXIF:Make)'"
  [ "$(tag $f EXIF:DateTimeOriginal)" = "2024:05:06 07:08:09" ] || fail "$f: DateTimeOriginal"
  [ "$(tag $f IPTC:Keywords)" = harbour ] || fail "$f: IPTC Keywords is '$(tag $f IPTC:Keywords)'"
  [ "$(tag $f IPTC:City)" = Tolvane ] || fail "$f: IPTC City"
  [ "$(tag $f XMP-dc:Title)" = Harbour ] || fail "$f: XMP title is '$(tag $f XMP-dc:Title)'"
done
[ "$(tag xmp-copy.jpg XMP-dc:Title)" = "Only XMP" ] || fail "xmp-copy.jpg: XMP title is '$(tag xmp-copy.jpg XMP-dc:Title)'"
[ -z "$(tag xmp-copy.jpg EXIF:Make)" ] || fail "xmp-copy.jpg has Exif it never had"
[ -z "$(tag copy.tif EXIF:Make)$(tag copy.tif XMP-dc:Title)" ] || fail "copy.tif carries metadata"
for f in copy.jpg in-place.jpg xmp-copy.jpg copy.tif; do
  [ "$(identify -format '%wx%h' "$work/$f")" = 160x120 ] || fail "$f is not the 160x120 picture"
  exiftool -validate -warning -s3 "$work/$f" | grep -qi error && fail "$f: exiftool finds errors"
done

# A sideways camera picture (orientation 6) turned by the program says what
# its pixels now are: orientation 1 in Exif and XMP, its pixel sizes, and
# its Exif thumbnail turned with it (the quarters' colours tell where the
# fixture's top-left red quarter went).
quarters() {  # FILE: the thumbnail's four quarters, reading order, as RGB bits
  local t=$work/thumb.jpg
  exiftool -b -ThumbnailImage "$work/$1" > "$t"
  local w h
  read -r w h <<< "$(identify -format '%w %h' "$t")"
  local out="" x y
  for y in $((h / 4)) $((3 * h / 4)); do
    for x in $((w / 4)) $((3 * w / 4)); do
      out+="$(convert "$t" -format "%[fx:round(p{$x,$y}.r)]%[fx:round(p{$x,$y}.g)]%[fx:round(p{$x,$y}.b)]" info:) "
    done
  done
  echo "${w}x$h ${out% }"
}
turned_check() {  # FILE SIZE THUMBNAIL
  local f=$1
  [ "$(identify -format '%wx%h' "$work/$f")" = "$2" ] || fail "$f is $(identify -format '%wx%h' "$work/$f"), not $2"
  [ "$(exiftool -n -s3 -EXIF:Orientation "$work/$f")" = 1 ] || fail "$f: Exif orientation $(exiftool -n -s3 -EXIF:Orientation "$work/$f")"
  [ "$(exiftool -n -s3 -XMP-tiff:Orientation "$work/$f")" = 1 ] || fail "$f: XMP orientation $(exiftool -n -s3 -XMP-tiff:Orientation "$work/$f")"
  [ "$(exiftool -s3 -ExifImageWidth -ExifImageHeight "$work/$f" | tr '\n' x)" = "${2}x" ] ||
    fail "$f: Exif pixel sizes $(exiftool -s3 -ExifImageWidth -ExifImageHeight "$work/$f" | tr '\n' ' ')"
  [ "$(tag "$f" EXIF:Model)" = Sideways ] || fail "$f lost its Exif"
  [ "$(quarters "$f")" = "$3" ] || fail "$f: thumbnail $(quarters "$f"), not $3"
}
turned_check turned-file.jpg 240x320 "120x160 001 100 110 010"
turned_check turned-pixels.jpg 240x320 "120x160 001 100 110 010"
turned_check flipped-file.jpg 320x240 "160x120 010 100 110 001"
rm -f "$work/thumb.jpg"
for f in turned-file.jpg turned-pixels.jpg flipped-file.jpg; do
  exiftool -validate -warning -s3 "$work/$f" | grep -qi error && fail "$f: exiftool finds errors"
done
ls "$work" | grep -q '^qmx' && fail "temporary files left: $(ls "$work" | grep '^qmx')"

# A full disk: a 64 KiB file system, where one can be mounted.
full=$work/full
mkdir -p "$full"
if mount -t tmpfs -o size=64k qm-full-disk "$full" 2>/dev/null; then
  trap 'umount "$full"' EXIT
  QM_SAVING_FULL="Z:${full//\//\\}" /usr/lib/wine/wine64 "$tests" --gtest_filter='PictureSavingVerify.FullDisk*' ||
    fail "a save onto a full disk"
else
  echo "no small file system could be mounted (this needs root or CAP_SYS_ADMIN): full-disk check skipped"
fi
[ $failed -eq 0 ] && echo "saved metadata: all checks passed"
exit $failed
