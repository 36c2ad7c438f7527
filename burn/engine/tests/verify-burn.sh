#!/usr/bin/env bash
# verify-burn.sh BURNRUN WORKDIR: burns a tree made here (nested folders,
# names with spaces, shell characters and non-ASCII letters, an empty file,
# files of odd sizes over a megabyte) as a data project through the burning
# actions, written directly to the fake recorder, through the ASPI manager
# double (a DVD-R, whose track and session must be closed) and streamed
# through the recorder tool's stand-in, and reads each disc back with
# isoinfo, xorriso and 7z: every file byte for byte against the tree. A
# source file removed mid-burn must fail the burn and leave the disc empty.
set -Eeuo pipefail
# A command that ends the script says so: under set -e it would end it silently.
trap 's=$?; echo "$(basename "$0"): line $LINENO: \"$BASH_COMMAND\" ended the script (status $s)" >&2' ERR
burnrun=$1 work=$2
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

src=$work/src
mkdir -p "$src/Photos 2024/raw" "$src/docs"
(
  cd "$src"
  echo "plain" > readme.txt
  : > empty.dat
  echo "shell characters" > 'a&b %PATH% ^x !y! (z).txt'
  echo "umlauts" > "Fotos – Ärger.txt"
  echo "greek" > "docs/αρχείο.doc"
  head -c 1500001 /dev/urandom > "Photos 2024/holiday one.jpg"
  head -c 2048 /dev/urandom > "Photos 2024/raw/sector.raw"
  head -c 70001 /dev/urandom > "docs/notes.bin"
)

same_tree() {  # extracted-folder: every file of the tree, byte for byte, and nothing else
  chmod -R u+rwX "$1"
  diff -r "$1" "$src" >/dev/null
}

for mode in direct aspi pipe; do
  disc=$work/$mode.disc
  overrides=${WINEDLLOVERRIDES:-}
  [ $mode = aspi ] && overrides="$overrides;wnaspi32=n"
  check "burnrun --$mode" env WINEDLLOVERRIDES="$overrides" "$wine" "$burnrun" --$mode "$(winpath "$src")" \
    "$(winpath "$disc")"
  [ -s "$disc" ] || { echo "FAILED: no disc from --$mode"; failed=$((failed + 1)); continue; }
  check "$mode: isoinfo -d volume id" sh -c "isoinfo -d -i '$disc' | grep -q '^Volume id: BURNTEST$'"
  check "$mode: isoinfo -d Joliet" sh -c "isoinfo -d -i '$disc' | grep -q 'Joliet with UCS level 3 found'"
  for name in readme.txt 'a&b %PATH% ^x !y! (z).txt' 'holiday one.jpg' sector.raw; do
    check "$mode: isoinfo -J -l lists $name" sh -c "isoinfo -J -l -i '$disc' | grep -qF -- '$name'"
  done
  check "$mode: isoinfo -l lists the ISO9660 names" sh -c "isoinfo -l -i '$disc' | grep -q 'README.TXT;1'"
  x=$work/x-$mode-xorriso
  check "$mode: xorriso extracts" sh -c "xorriso -osirrox on -read_fs norock -indev '$disc' -extract / '$x' \
    >/dev/null 2>&1"
  check "$mode: xorriso files equal the tree" same_tree "$x"
  x=$work/x-$mode-7z
  check "$mode: 7z extracts" sh -c "7z x -tiso -y -o'$x' '$disc' >/dev/null"
  check "$mode: 7z files equal the tree" same_tree "$x"
done
# The ASPI burn closed the DVD-R's track and session and left the reader alone.
check "aspi: the recorder's track and session closed" \
  grep -q '^drive 0 .* tracksclosed=1 sessionsclosed=1 ' "$work/aspi.disc.record"
check "aspi: the reader untouched" grep -q '^drive 1 .* blocks=0 ' "$work/aspi.disc.record"
check "aspi and direct discs agree" cmp -s "$work/aspi.disc" "$work/direct.disc"
# Both ways put the same image on the disc (the direct one padded to its
# minimum track length).
size=$(stat -c %s "$work/pipe.disc" 2>/dev/null || echo 0)
check "direct and piped images agree" cmp -s -n "$size" "$work/pipe.disc" "$work/direct.disc"
check "the direct disc is padded with zeros" sh -c "tail -c +$((size + 1)) '$work/direct.disc' | tr -d '\\0' | \
  wc -c | grep -qx 0"

# A source file removed while the burn writes the data: the burn fails,
# naming the file, claims no completion, and puts nothing on the disc (the
# tool that waited for the rest of a streamed image is ended).
no_completion() {  # log: no "Operation completed", and the total not left at 100
  ! grep -q 'Operation completed' "$1" && [ "$(grep '^progress:' "$1" | tail -n 1)" != progress:100 ]
}
for mode in aspi pipe; do
  vsrc=$work/vanish-$mode disc=$work/vanish-$mode.disc log=$work/vanish-$mode.log
  cp -r "$src" "$vsrc"
  overrides=${WINEDLLOVERRIDES:-}
  [ $mode = aspi ] && overrides="$overrides;wnaspi32=n"
  status=0
  env WINEDLLOVERRIDES="$overrides" "$wine" "$burnrun" --$mode --vanish 'docs\notes.bin' "$(winpath "$vsrc")" \
    "$(winpath "$disc")" 2> "$log" || status=$?
  check "$mode: a vanished source fails the burn" test $status = 1
  check "$mode: the vanished file is named" grep -q '^notify2:Unable to open file for reading: .*notes\.bin' "$log"
  check "$mode: the burn says it failed" grep -q '^notify2:Failed to create disc image\.\|^status:Operation failed\.' \
    "$log"
  check "$mode: no completion claimed" no_completion "$log"
done
check "aspi: nothing on the disc" test ! -s "$work/vanish-aspi.disc"

echo "$passed passed, $failed failed"
[ $failed = 0 ]
