#!/usr/bin/env bash
# make-corpus.sh OUTDIR: real pictures that Debian packages ship (game
# textures, documentation figures, icon themes), copied into OUTDIR/corpus
# with ImageMagick's decode of each beside it (NAME.rgba: 8-bit RGBA of the
# first image, top row first) and a list (list.txt: name width height);
# the grey and palette TIFF pictures also in tiles.
# The packages come from third_party/install-packages.sh; a missing one is an
# error, not a smaller corpus.
set -euo pipefail
out=$(mkdir -p "$1/corpus" && cd "$1/corpus" && pwd)
rm -f "$out"/*
kinds='\.(tga|png|gif|jpe?g|bmp|ico|tiff?|pcx|psd|ppm|pgm|pbm|pam)$'

# package  keep-every-Nth  path filter
sources=(
  "gl-117-data 1 ."                # TGA textures: bottom-up rows, 8/24/32 bits, run-length
  "docbook-xsl 1 ."                # figures: PNG, GIF, JPEG, BMP, TIFF
  "tango-icon-theme 8 /32x32/"     # icons: PNG with alpha (every 8th of one size)
  "libtk8.6 1 ."                   # GIF logos
  "mkdocs 1 ."                     # favicons
  "qutemol 1 ."                    # ICO with 32-bit and 8-bit entries
  "libpython3.11-testsuite 1 /imghdrdata/"  # BMP V5 header (and one of most kinds)
  "davegnukem-datasrc 1 ."         # PSD: layered, with a merged picture
  "supertransball2-data 1 ."       # PCX: 8-bit palettes
  "heroes-data 4 ."                # PCX: grey, paletted and 1-bit pictures
)
list=$out/list.txt
: >"$list"
for source in "${sources[@]}"; do
  read -r package every filter <<<"$source"
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    { echo "corpus: package $package is not installed" >&2; exit 1; }
  n=0
  while IFS= read -r path; do
    [ -f "$path" ] || continue
    n=$((n + 1))
    [ $(((n - 1) % every)) -eq 0 ] || continue
    name="$package${path//\//_}"
    cp "$path" "$out/$name"
    # TGA: ImageMagick's plain decode is the wrong one for every bottom-up
    # file (all of gl-117's): it keeps the row order only as an orientation
    # and shows the rows as stored, upside down. -auto-orient applies it, and
    # then agrees with netpbm's tgatoppm. A GIF's first frame is drawn onto
    # its screen. Other formats are taken as stored (no Exif rotation).
    how=(); case "$name" in *.tga|*.TGA) how=(-auto-orient) ;; *.gif|*.GIF) how=(-coalesce) ;; esac
    if ! size=$(convert "$out/$name[0]" "${how[@]}" -depth 8 -write "rgba:$out/$name.rgba" -format '%w %h' info: 2>/dev/null); then
      rm -f "$out/$name" "$out/$name.rgba"  # nothing to compare with
      continue
    fi
    echo "$name $size" >>"$list"
  done < <(dpkg -L "$package" | grep -E "$filter" | grep -iE "$kinds" | LC_ALL=C sort)
done
# Tiled copies (tiffcp -t, 16 x 16 tiles) of the real grey and palette TIFF
# pictures, each with ImageMagick's decode of the copy.
while read -r name width height; do
  case "$name" in *.tif|*.tiff) ;; *) continue ;; esac
  tiffinfo "$out/$name" 2>/dev/null | grep -qE 'Photometric Interpretation: (palette|min-is-)' || continue
  tiled="${name%.*}_tiled.tif"
  tiffcp -t -w 16 -l 16 "$out/$name" "$out/$tiled"
  convert "$out/$tiled[0]" -depth 8 "rgba:$out/$tiled.rgba"
  echo "$tiled $width $height"
done <"$list" >"$list.tiled"
cat "$list.tiled" >>"$list" && rm "$list.tiled"
grep -q '_tiled\.tif ' "$list" || { echo "corpus: no grey or palette TIFF to tile" >&2; exit 1; }
echo "corpus: $(wc -l <"$list") pictures" >&2
