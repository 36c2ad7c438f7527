#!/usr/bin/env bash
# verify-disc.sh DISCRUN WORKDIR: a tree made here (nested folders, names
# with blanks, shell characters and non-ASCII letters, an empty folder, an
# empty file, files over a megabyte) is dropped into a burn project in the
# disc view, edited there and written to a disc image through the burning
# actions and the progress window (discrun). The image is read back with
# isoinfo, xorriso and 7z and must hold exactly the project's tree, every
# file byte for byte. A second run loses a file between the drop and the
# burn: the burn must fail with its message and leave no image behind.
set -euo pipefail
discrun=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../../../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
export LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
for tool in xorriso isoinfo 7z; do
  command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
rm -rf "$work" && mkdir -p "$work"
winpath() { echo "Z:${1//\//\\}"; }
passed=0 failed=0
check() {  # name command...: counts a check
  if "${@:2}"; then passed=$((passed + 1)); else echo "FAILED: $1"; failed=$((failed + 1)); fi
}

make_tree() {
  mkdir -p "$1/Photos 2024/raw" "$1/docs/old" "$1/nothing here"
  (
    cd "$1"
    echo "plain" > readme.txt
    : > empty.dat
    : > "zero bytes.txt"
    echo "shell characters" > 'a&b %PATH% ^x !y! (z).txt'
    echo "umlauts" > "Fotos – Ärger.txt"
    echo "greek" > "docs/αρχείο.doc"
    echo "older" > "docs/old/notes.txt"
    head -c 1500001 /dev/urandom > "Photos 2024/holiday one.jpg"
    head -c 2048 /dev/urandom > "Photos 2024/raw/sector.raw"
  )
}

# The expected disc: every project entry from its source, by the manifest.
expected_tree() {  # manifest out
  mkdir -p "$2"
  while IFS=$'\t' read -r kind path from; do
    if [ "$kind" = D ]; then
      mkdir -p "$2$path"
    else
      mkdir -p "$(dirname "$2$path")"
      unix=${from#Z:}
      cp "${unix//\\//}" "$2$path"
    fi
  done < "$1"
}

src=$work/src image=$work/project.iso
make_tree "$src"
check "discrun" "$wine" "$discrun" "$(winpath "$src")" "$(winpath "$image")" "$(winpath "$work")"
check "an image was written" test -s "$image"
check "the progress window says so" grep -q '^event 0 The disc image was successfully created.$' \
  "$work/progress.txt"
check "the progress window reached 100%" grep -q '^Total progress: 100%$' "$work/progress.txt"
check "OK could close the progress window" grep -q '^ok enabled' "$work/progress.txt"
check "screenshots kept" test -s "$work/disc-view.png" -a -s "$work/progress.png"
check "the manifest holds the edits" sh -c "grep -q '^F	/New Folder/readme.txt	' '$work/manifest.txt' &&
  grep -q '^D	/papers/old	' '$work/manifest.txt' && ! grep -q 'empty.dat' '$work/manifest.txt'"
expected_tree "$work/manifest.txt" "$work/expected"

same_tree() {  # extracted-folder: exactly the expected tree, byte for byte
  chmod -R u+rwX "$1"
  diff -r "$1" "$work/expected"
}
# isoinfo here knows no UTF-8: the Joliet listing must have as many entries
# as the project and hold every name that is plain ASCII as it stands.
isoinfo -J -f -i "$image" | sed 's/;1$//' | LC_ALL=C sort > "$work/joliet.txt"
(cd "$work/expected" && find . -mindepth 1 | sed 's/^\.//') | LC_ALL=C sort > "$work/expected.txt"
check "isoinfo: as many Joliet entries as the project" test "$(wc -l < "$work/joliet.txt")" = \
  "$(wc -l < "$work/expected.txt")"
check "isoinfo: the ASCII names are the project's" sh -c "LC_ALL=C grep -v '[^ -~]' '$work/expected.txt' |
  LC_ALL=C comm -23 - '$work/joliet.txt' | grep -c . | grep -qx 0"
check "isoinfo: the volume is the project's label" sh -c "isoinfo -d -i '$image' | grep -Eq '^Volume id: [0-9]{6}_[0-9]{4}$'"
x=$work/x-xorriso
check "xorriso extracts" sh -c "xorriso -osirrox on -read_fs norock -indev '$image' -extract / '$x' >/dev/null 2>&1"
check "xorriso: the project's tree" same_tree "$x"
x=$work/x-7z
check "7z extracts" sh -c "7z x -tiso -y -o'$x' '$image' >/dev/null"
check "7z: the project's tree" same_tree "$x"

# A file that vanishes between the drop and the burn.
src2=$work/src2 image2=$work/vanished.iso
mkdir -p "$work/second" && make_tree "$src2"
"$wine" "$discrun" "$(winpath "$src2")" "$(winpath "$image2")" "$(winpath "$work/second")" --vanish \
  "Fotos – Ärger.txt" > "$work/second/out.txt" 2>&1 || true
check "vanished file: no image left behind" test ! -e "$image2"
check "vanished file: the failure is reported" grep -q '^event 2 Failed to create disc image.$' \
  "$work/second/progress.txt"
check "vanished file: the status says it failed" grep -q '^Status: Operation failed.$' "$work/second/progress.txt"

echo "$passed passed, $failed failed"
[ $failed = 0 ]
