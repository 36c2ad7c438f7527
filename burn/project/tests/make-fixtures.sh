#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: folders with symbolic links for the adder's tests
# (links cannot be made from inside the test programs):
#   linkloop/a/f.txt, linkloop/a/b/g.txt
#   linkloop/a/b/up   -> ..            (back up the tree: a loop)
#   linkloop/a/b/side -> ../../other   (a folder outside: listed)
#   linkloop/other/o.txt
# tools: ln
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
mkdir -p "$out/linkloop/a/b" "$out/linkloop/other"
echo f > "$out/linkloop/a/f.txt"
echo g > "$out/linkloop/a/b/g.txt"
echo o > "$out/linkloop/other/o.txt"
ln -s .. "$out/linkloop/a/b/up"
ln -s ../../other "$out/linkloop/a/b/side"
