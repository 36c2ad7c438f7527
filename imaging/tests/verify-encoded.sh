#!/usr/bin/env bash
# verify-encoded.sh CODEC_TOOL FIXTURES WORKDIR: what our JPEG, PNG and TIFF
# encoders write passes jpeginfo, pngcheck and tiffinfo, and independent
# decoders see the intended picture: djpeg's decode of our JPEG equals our
# decode of it; ImageMagick's decode of our PNG and TIFF equals its decode of
# the source (lossless formats exactly).
set -euo pipefail
tool=$1 fixtures=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
for t in jpeginfo pngcheck tiffinfo djpeg convert; do
  command -v $t >/dev/null || { echo "missing tool: $t (third_party/install-packages.sh installs it)"; exit 1; }
done
[ -f "$fixtures/photo.bmp" ] || { echo "fixtures missing: $fixtures/photo.bmp (./test.sh makes them)"; exit 1; }
rm -rf "$work" && mkdir -p "$work" && cd "$work"
win() { echo "Z:${1//\//\\}"; }
run() { /usr/lib/wine/wine64 "$tool" "$@"; }
failed=0
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

# JPEG: baseline and progressive, colour and grey.
for c in "photo.bmp q90.jpg q=90" "photo.bmp prog.jpg q=80 progressive" "j_gray.jpg grey.jpg q=95" "p_p8.png pal.jpg q=85"; do
  set -- $c
  src=$1 out=$2; shift 2
  run encode "$(win "$fixtures/$src")" "$(win "$work/$out")" "$@" || { fail "encode $out"; continue; }
  jpeginfo -c "$out" | grep -qw OK || fail "jpeginfo $out: $(jpeginfo -c "$out")"
  djpeg -pnm "$out" | convert - -depth 8 rgb:"$out.djpeg.rgb"
  run decode "$(win "$work/$out")" "$(win "$work/$out.ours.rgb")" || fail "decode $out"
  cmp -s "$out.djpeg.rgb" "$out.ours.rgb" || fail "djpeg and our decode of $out differ"
done

# PNG and TIFF: lossless, so ImageMagick sees the source's pixels.
for c in "photo.bmp photo.png" "p_rgba8.png rgba.png" "p_p8.png pal.png" "p_g1.png bits.png" "p_g8.png grey.png" \
         "photo.bmp photo_i.png interlace" "p_p4.png pal_i.png interlace" \
         "photo.bmp photo.tif" "p_p8.png pal.tif" "tf_g4.tif bits.tif" "tf_b1.tif bits_black.tif" "p_rgba8.png rgba.tif"; do
  set -- $c
  src=$1 out=$2; shift 2
  run encode "$(win "$fixtures/$src")" "$(win "$work/$out")" "$@" || { fail "encode $out"; continue; }
  case $out in
    *.png) pngcheck -q "$out" >/dev/null || fail "pngcheck $out: $(pngcheck "$out")" ;;
    *.tif) tiffinfo -D "$out" >/dev/null 2>"$out.err" && ! grep -qi error "$out.err" || fail "tiffinfo $out: $(cat "$out.err")" ;;
  esac
  channels=rgb; alpha=(-alpha off)
  case $src in p_rgba8.png) [ "${out##*.}" = png ] && { channels=rgba; alpha=(); } ;; esac
  convert "$fixtures/$src" "${alpha[@]}" -depth 8 "$channels:src.$channels"
  convert "$out" "${alpha[@]}" -depth 8 "$channels:out.$channels"
  cmp -s src.$channels out.$channels || fail "ImageMagick sees other pixels in $out than in $src"
done

echo "verify-encoded: $failed failed"
[ $failed -eq 0 ]
