#!/usr/bin/env bash
# verify-saved-metadata.sh APP_TESTS WORKDIR: pictures saved by the program
# (new JPEG copies, a JPEG saved in place, a TIFF copy) are read back by
# exiftool: the JPEG files carry the source's Exif, IPTC and XMP values, the
# TIFF copy carries none of them, and every file is a whole picture. Where
# a small file system can be mounted, a save onto a full disk keeps the old file.
set -euo pipefail
tests=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
for t in exiftool identify; do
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
