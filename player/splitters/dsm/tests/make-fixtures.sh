#!/usr/bin/env bash
# make-fixtures.sh OUT: the TrueType font the DSM tests attach to the files
# they write (font.ttf). DSM files themselves are written by the tests.
# inputs: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
set -euo pipefail
out=$1
mkdir -p "$out"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$out/font.ttf"
