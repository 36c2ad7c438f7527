#!/usr/bin/env bash
# verify-disc.sh DISCRUN WORKDIR: a tree made here (nested folders, names
# with blanks, shell characters and non-ASCII letters, an empty folder, an
# empty file, files over a megabyte) is dropped into a burn project in the
# disc view, edited there and burnt with the Burn command through the
# burning actions and the progress window (discrun): once into an image
# file, once onto the DVD-R of the ASPI manager double that the disc view
# finds. Each disc is read back with isoinfo, xorriso and 7z and must hold
# exactly the project's tree, every file byte for byte. Then what goes
# wrong at burn time: a file that vanishes or cannot be read after the drop
# fails the burn with a message naming it and leaves no image behind; a
# disc too small for the project is refused before anything is written; a
# burn the user cancels says so and leaves no image behind.
set -euo pipefail
discrun=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../../../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
export LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
for tool in xorriso isoinfo 7z convert tesseract; do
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
# As the user sees it (read by OCR): the last event whole, not the part of
# it cut to the column's older width beside the rest.
convert "$work/progress.png" -colorspace Gray -resize 200% "$work/progress-ocr.png"
seen=$(OMP_THREAD_LIMIT=1 tesseract "$work/progress-ocr.png" - --psm 6 2>/dev/null | tr '\n' ' ')
check "the progress window shows \"successfully created\" whole ($seen)" \
  bash -c '[[ $0 == *"successfully created"* ]]' "$seen"
check "the manifest holds the edits" sh -c "grep -q '^F	/New Folder/readme.txt	' '$work/manifest.txt' &&
  grep -q '^D	/papers/old	' '$work/manifest.txt' && ! grep -q 'empty.dat' '$work/manifest.txt'"

same_tree() {  # extracted-folder expected-folder: exactly the expected tree, byte for byte
  chmod -R u+rwX "$1"
  diff -r "$1" "$2"
}
read_back() {  # label disc run-folder: the disc holds exactly the run's project
  local disc=$2 run=$3
  expected_tree "$run/manifest.txt" "$run/expected"
  # isoinfo here knows no UTF-8: the Joliet listing must have as many entries
  # as the project and hold every name that is plain ASCII as it stands.
  isoinfo -J -f -i "$disc" | sed 's/;1$//' | LC_ALL=C sort > "$run/joliet.txt"
  (cd "$run/expected" && find . -mindepth 1 | sed 's/^\.//') | LC_ALL=C sort > "$run/expected.txt"
  check "$1 isoinfo: as many Joliet entries as the project" test "$(wc -l < "$run/joliet.txt")" = \
    "$(wc -l < "$run/expected.txt")"
  check "$1 isoinfo: the ASCII names are the project's" sh -c "LC_ALL=C grep -v '[^ -~]' '$run/expected.txt' |
    LC_ALL=C comm -23 - '$run/joliet.txt' | grep -c . | grep -qx 0"
  check "$1 isoinfo: the volume is the project's label" sh -c "isoinfo -d -i '$disc' |
    grep -Eq '^Volume id: [0-9]{6}_[0-9]{4}$'"
  local x=$run/x-xorriso
  check "$1 xorriso extracts" sh -c "xorriso -osirrox on -read_fs norock -indev '$disc' -extract / '$x' >/dev/null 2>&1"
  check "$1 xorriso: the project's tree" same_tree "$x" "$run/expected"
  x=$run/x-7z
  check "$1 7z extracts" sh -c "7z x -tiso -y -o'$x' '$disc' >/dev/null"
  check "$1 7z: the project's tree" same_tree "$x" "$run/expected"
}
read_back "image:" "$image" "$work"

# The disc view's recorders come from the ASPI manager double: a DVD-R
# recorder at [0,1] whose disc is a file, and a DVD-ROM reader at [0,3],
# which is not offered.
burn_to_drive() {  # run-folder source capacity-in-blocks [discrun options]
  local run=$1 source=$2 blocks=$3
  shift 3
  mkdir -p "$run"
  printf '%s\n' "record \"$(winpath "$run/record.txt")\"" \
    "drive adapter=0 target=1 vendor=QMFAKE product=\"DVD-RW FAKE1\" profile=0x11 capacity=$blocks image=\"$(winpath "$run/disc")\"" \
    'drive adapter=0 target=3 vendor=QMFAKE product="DVD-ROM R1" writecaps=0' > "$run/aspi.txt"
  QM_ASPI_DOUBLE=$(winpath "$run/aspi.txt") WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};wnaspi32=n" \
    "$wine" "$discrun" "$(winpath "$source")" unused "$(winpath "$run")" --drive "$@" > "$run/out.txt" 2>&1
}
drive=$work/drive src3=$work/src3
make_tree "$src3"
check "drive: discrun" burn_to_drive "$drive" "$src3" 2295104
check "drive: the recorder offered, the reader not" grep -qx 'recorders 2' "$drive/progress.txt"
check "drive: the progress window names the recorder" grep -q '^device .*DVD-RW FAKE1' "$drive/progress.txt"
check "drive: the progress window reached 100%" grep -q '^Total progress: 100%$' "$drive/progress.txt"
check "drive: the progress window showed the drive's buffer" grep -Eq '^buffer seen [1-9][0-9]*$' "$drive/progress.txt"
check "drive: the burn reports no error" sh -c "! grep -q '^event 2 ' '$drive/progress.txt'"
check "drive: the status says it completed" grep -q '^Status: Operation completed.$' "$drive/progress.txt"
check "drive: the track and session were closed" grep -q '^drive 0 .* tracksclosed=1 sessionsclosed=1 ' \
  "$drive/record.txt"
check "drive: the browser waits for the progress window's OK" grep -q '^ok enabled owner disabled$' "$drive/progress.txt"
if [ -s "$drive/disc" ]; then
  read_back "drive:" "$drive/disc" "$drive"
else
  echo "FAILED: drive: nothing was written to the disc"; failed=$((failed + 1))
fi

# A disc too small for the project: refused before a sector is written.
small=$work/small
check "small disc: discrun" burn_to_drive "$small" "$src3" 300
check "small disc: the failure is reported" grep -q '^event 2 .*does not fit on the disc (300 sectors)' \
  "$small/progress.txt"
check "small disc: the status says it failed" grep -q '^Status: Operation failed.$' "$small/progress.txt"
check "small disc: nothing written" grep -q '^drive 0 .* blocks=0 .*tracksclosed=0 sessionsclosed=0 ' \
  "$small/record.txt"

# A file that vanishes between the drop and the burn, and one that cannot be
# read: the burn fails naming the file and leaves no image behind.
failed_burn() {  # label run-folder image lost-file-name
  check "$1: no image left behind" test ! -e "$3"
  check "$1: the failure is reported" grep -q '^event 2 Failed to create disc image.$' "$2/progress.txt"
  check "$1: the file is named" grep -qF "$4" "$2/progress.txt"
  check "$1: the status says it failed" grep -q '^Status: Operation failed.$' "$2/progress.txt"
}
src2=$work/src2 image2=$work/vanished.iso
mkdir -p "$work/second" && make_tree "$src2"
"$wine" "$discrun" "$(winpath "$src2")" "$(winpath "$image2")" "$(winpath "$work/second")" --vanish \
  "Fotos – Ärger.txt" > "$work/second/out.txt" 2>&1 || true
failed_burn "vanished file" "$work/second" "$image2" "Fotos – Ärger.txt"
src4=$work/src4 image4=$work/unreadable.iso
mkdir -p "$work/unreadable" && make_tree "$src4"
"$wine" "$discrun" "$(winpath "$src4")" "$(winpath "$image4")" "$(winpath "$work/unreadable")" \
  --lock 'docs\old\notes.txt' > "$work/unreadable/out.txt" 2>&1 || true
check "unreadable file: held by another" grep -qx 'locked yes' "$work/unreadable/progress.txt"
failed_burn "unreadable file" "$work/unreadable" "$image4" "notes.txt"

# Cancel pressed while the image is written: no image, the window says the
# burn was cancelled, not that it was made.
src5=$work/src5 image5=$work/canceled.iso
mkdir -p "$work/canceled" "$src5/bulk" && make_tree "$src5"
for i in $(seq 1 200); do head -c 262144 /dev/urandom > "$src5/bulk/part $i.bin"; done
"$wine" "$discrun" "$(winpath "$src5")" "$(winpath "$image5")" "$(winpath "$work/canceled")" --cancel \
  > "$work/canceled/out.txt" 2>&1 || true
check "canceled: pressed while the burn ran" grep -qx 'cancel pressed while running' "$work/canceled/progress.txt"
check "canceled: no image left behind" test ! -e "$image5"
check "canceled: the status says so" grep -q '^Status: Operation canceled.$' "$work/canceled/progress.txt"
check "canceled: an event says so" grep -q '^event [0-9] Operation canceled.$' "$work/canceled/progress.txt"
check "canceled: no success claimed" sh -c "! grep -q 'successfully created' '$work/canceled/progress.txt'"
check "canceled: OK gives the browser back" grep -q '^ok enabled owner disabled$' "$work/canceled/progress.txt"
rm -rf "$src5/bulk"

echo "$passed passed, $failed failed"
[ $failed = 0 ]
