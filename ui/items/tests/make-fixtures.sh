#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: zip archives and a folder with a link loop for the
# item-list tests, made with Python's zipfile module and ln.
# tools: python3 head ln
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
cd "$out"

python3 - <<'PY'
import zipfile
# Folder entries, files at two depths, and an entry in a subfolder only.
with zipfile.ZipFile("nested.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a/", "")
    z.writestr("a/x.jpg", b"x" * 300)
    z.writestr("a/b/", "")
    z.writestr("a/b/y.jpg", b"y" * 20)
    z.writestr("z.jpg", b"z" * 10)
    z.writestr("a/notes.txt", b"text")
# Names that lead out of an extraction folder, beside one plain entry.
with zipfile.ZipFile("escape.zip", "w") as z:
    z.writestr("ok.jpg", b"fine")
    z.writestr("../outside.jpg", b"bad")
    z.writestr("sub/../../outside2.jpg", b"bad")
    z.writestr("C:/drive.jpg", b"bad")
PY
# Not an archive at all, and an archive cut in its central directory.
printf 'PK\003\004 this is no archive' > damaged.zip
head -c 200 nested.zip > truncated.zip

# inner/up leads back to the top: a walk that follows it never ends.
mkdir -p loop/inner/deeper
echo a > loop/top.jpg
echo b > loop/inner/f.jpg
echo c > loop/inner/deeper/g.jpg
ln -s .. loop/inner/up
ln -s ../.. loop/inner/deeper/up2
