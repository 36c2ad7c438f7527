#!/usr/bin/env bash
# make-fixtures.sh OUT: the hand-written ssf files beside this script
# (UTF-8 without BOM) in the three encodings the reader accepts, each with
# its byte-order mark, and one without any:
#   NAME.utf8.ssf, NAME.utf16le.ssf, NAME.utf16be.ssf   for styles, subtitles, grammar, model
#   nobom.ssf                                          subtitles.ssf as it is (refused)
# tools: iconv
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
for name in styles subtitles grammar model; do
  src=$here/$name.ssf
  { printf '\xEF\xBB\xBF'; cat "$src"; } > "$out/$name.utf8.ssf"
  { printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE "$src"; } > "$out/$name.utf16le.ssf"
  { printf '\xFE\xFF'; iconv -f UTF-8 -t UTF-16BE "$src"; } > "$out/$name.utf16be.ssf"
done
cp "$here/subtitles.ssf" "$out/nobom.ssf"
