#!/usr/bin/env bash
# make-fixtures.sh OUT: fixtures of the media filter framework tests.
#   attached.ttf  a TrueType font, as a media file would carry one (from
#                 Debian's fonts-dejavu-core; skipped when it is missing)
set -euo pipefail
out=$1
mkdir -p "$out"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [ -f "$font" ]; then
  cp "$font" "$out/attached.ttf"
fi
