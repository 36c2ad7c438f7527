#!/usr/bin/env bash
# verify-images.sh MKIMAGE WORKDIR: writes images of trees made here (deep
# nesting, long and non-ASCII names, names that clash once shortened, empty
# files, thousands of files in one folder, a sparse file over 4 GiB) with
# mkimage.exe under Wine, at every interchange level with and without Joliet,
# and checks each with independent readers (compare_image.py). Also checks
# that a fixed clock gives the same bytes twice, and that bad input fails.
set -Eeuo pipefail
# A command that ends the script says so: under set -e it would end it silently.
trap 's=$?; echo "$(basename "$0"): line $LINENO: \"$BASH_COMMAND\" ended the script (status $s)" >&2' ERR
mkimage=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
# Run inside a Wine session of our own when the caller has none.
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../../../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
export LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
for tool in xorriso isoinfo isovfy 7z bsdtar python3; do
  command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
rm -rf "$work" && mkdir -p "$work"
winpath() { echo "Z:${1//\//\\}"; }
passed=0 failed=0
check() {  # name command...: counts a check
  local start=$SECONDS
  if "${@:2}"; then passed=$((passed + 1)); else echo "FAILED: $1"; failed=$((failed + 1)); fi
  [ $((SECONDS - start)) -lt 5 ] || echo "     ($1: $((SECONDS - start)) s)"
}
mk() { "$wine" "$mkimage" --quiet --fixed-clock "$@"; }

# ---- the main tree ----
# Its names go up to 130 characters: the tree stands in a short folder of
# its own, so that no path is longer than the system takes (259 characters)
# wherever the checkout lies.
src=$(mktemp -d /tmp/qm-image-src.XXXXXX)
trap 'rm -rf "$src"' EXIT
(
  cd "$src"
  echo "plain" > readme.txt
  : > empty.dat; : > "empty no extension"
  # names that clash once shortened, by case only, with short bases
  for n in abcdefghij.txt abcdefghik.txt longname1234 longname1235 Readme.txt README.TXT a+b.txt a-b.txt \
           A.txt a.txt "Report.final.txt" "report final.txt"; do
    printf '%s\n' "$n" > "$n"
  done
  for d in abcdefghij abcdefghik ABCDEFGHIJ my.folder my_folder; do mkdir "$d"; echo "$d" > "$d/inside.txt"; done
  # long and non-ASCII names
  long=$(printf 'long name %.0s' {1..10})
  echo long > "${long}1.txt"; echo long2 > "${long}2.txt"
  echo "u" > "Fotos Sommer 2024 – Ärger.txt"
  echo "jp" > "日本語のファイル.txt"
  mkdir "Ελληνικά"; echo "gr" > "Ελληνικά/αρχείο.doc"
  # deep nesting: a file at every level down to 12
  p=.
  for i in $(seq -w 2 12); do p=$p/level$i; mkdir "$p"; echo "$i" > "$p/file$i.txt"; done
  # thousands of files in one folder
  mkdir many
  for i in $(seq -w 1 2000); do echo "photo $i" > "many/photo number $i.jpeg"; done
  # bigger files with random bytes, one a sector exactly
  head -c 1048577 /dev/urandom > random.bin
  head -c 2048 /dev/urandom > sector.bin
  head -c 300000 /dev/urandom > "many/zz large.raw"
)

for level in 0 1 2 3; do
  for type in 0 1; do
    img=$work/main-L$level-T$type.iso
    check "mkimage level $level type $type" mk --type $type --level $level \
      --manifest "$(winpath "$img.manifest")" "$(winpath "$src")" "$(winpath "$img")"
    check "readers level $level type $type" python3 "$here/compare_image.py" "$img" "$img.manifest" "$src" \
      $level $([ $type = 1 ] && echo 1 || echo 0) "$work"
  done
done

# ---- reproducible: the same tree and clock give the same bytes ----
mk --type 1 "$(winpath "$src")" "$(winpath "$work/again.iso")" || true
check "same bytes twice" cmp -s "$work/main-L0-T1.iso" "$work/again.iso"
rm -f "$work/again.iso"
# Holes hold the same bytes: the main tree, and an image that ends in zeros.
zeros=$work/zeros
mkdir -p "$zeros" && truncate -s 1M "$zeros/zero.bin"
for tree in "$src" "$zeros"; do
  mk --type 1 "$(winpath "$tree")" "$(winpath "$work/whole.iso")" || true
  mk --type 1 --sparse "$(winpath "$tree")" "$(winpath "$work/sparse.iso")" || true
  check "sparse image of ${tree##*/} has the same bytes" cmp -s "$work/whole.iso" "$work/sparse.iso"
done
check "sparse image leaves holes" test "$(du -k "$work/sparse.iso" | cut -f1)" -lt 512
rm -rf "$work/whole.iso" "$work/sparse.iso" "$zeros"

# ---- dates past the packed form's years; a folder link back to its parent ----
odd=$work/odd
mkdir -p "$odd/sub"
echo old > "$odd/old.txt" && touch -d '1975-06-15 12:30:31' "$odd/old.txt"
echo far > "$odd/far.txt" && touch -d '2150-06-15 12:30:31' "$odd/far.txt"
echo in > "$odd/sub/in.txt" && ln -s .. "$odd/sub/up"
img=$work/odd.iso
mk_logged() { "$wine" "$mkimage" --fixed-clock "$@" 2> "$work/odd.log"; }
check "mkimage leaves out a link loop" mk_logged --type 1 --manifest "$(winpath "$img.manifest")" \
  "$(winpath "$odd")" "$(winpath "$img")"
check "the link loop is named" grep -q 'Leaving out ".*/sub/up": it leads back' "$work/odd.log"
check "readers odd tree" python3 "$here/compare_image.py" "$img" "$img.manifest" "$odd" 0 1 "$work"
for hierarchy in "" "-J"; do
  check "isoinfo $hierarchy keeps 1975" sh -c "isoinfo $hierarchy -l -i '$img' | grep -qi 'Jun 15 1975.*old.txt'"
  check "isoinfo $hierarchy keeps 2150" sh -c "isoinfo $hierarchy -l -i '$img' | grep -qi 'Jun 15 2150.*far.txt'"
done
rm -f "$img"

# ---- bad input: an unreadable file fails the image with an error ----
bad=$work/bad
mkdir -p "$bad" && echo ok > "$bad/ok.txt" && echo secret > "$bad/locked.txt" && chmod 000 "$bad/locked.txt"
if [ "$(id -u)" != 0 ]; then
  status=0
  mk --type 1 "$(winpath "$bad")" "$(winpath "$work/bad.iso")" 2> "$work/bad.log" || status=$?
  check "unreadable file fails" test $status = 1
  check "unreadable file is named" grep -q "Unable to obtain file handle" "$work/bad.log"
  check "no image left behind" test ! -e "$work/bad.iso"
fi
# a path over the limit
deepname=$bad/$(printf 'd%.0s' {1..120})/$(printf 'e%.0s' {1..120})
mkdir -p "$deepname" && echo x > "$deepname/file.txt"
status=0
mk --type 1 "$(winpath "$bad")" "$(winpath "$work/long.iso")" 2> "$work/long.log" || status=$?
check "long path fails" test $status = 1
check "long path is named" grep -q "is longer than 259 characters" "$work/long.log"
check "no image left behind" test ! -e "$work/long.iso"

# ---- a sparse file over 4 GiB at level 3: several extents ----
bigsrc=$work/big
mkdir -p "$bigsrc"
truncate -s $((4 * 1024 * 1024 * 1024 + 3 * 1024 * 1024 + 5)) "$bigsrc/huge.bin"
for offset in 0 4294965248 4294967296 $((4 * 1024 * 1024 * 1024 + 3 * 1024 * 1024 - 100)); do
  printf 'marker at %d' $offset | dd of="$bigsrc/huge.bin" bs=1 seek=$offset conv=notrunc status=none
done
echo small > "$bigsrc/small.txt"
img=$work/big-L2.iso
# --sparse: the image's zero blocks stay holes, so the check needs little
# disk beyond the build.
check "mkimage sparse level 3" mk --type 1 --level 2 --sparse --manifest "$(winpath "$img.manifest")" \
  "$(winpath "$bigsrc")" "$(winpath "$img")"
check "two records for the huge file" test "$(isoinfo -l -i "$img" | grep -c 'HUGE.BIN;1')" = 2
# isovfy predates files of several extents: it may only complain of their
# "more extents follow" flag.
check "isovfy sparse" sh -c "isovfy '$img' 2>&1 | grep -v -e '^Root at' -e '^\[0 0\]' -e 'Flags=(80)' \
  -e 'No errors found' | grep -q . && exit 1 || exit 0"
# Each reader streams the huge file out of the image (nothing extracted to
# disk) and its digest is compared with the source's.
hugesum=$(md5sum < "$bigsrc/huge.bin")
huge_digest() {  # reader: the MD5 of huge.bin as the reader reads it
  case $1 in
    xorriso) xorriso -osirrox on -indev "$img" -concat overwrite - /huge.bin -- 2>/dev/null ;;
    7z) 7z x -so "$img" huge.bin 2>/dev/null ;;
    bsdtar) bsdtar -xOf "$img" huge.bin ;;
  esac | md5sum
}
for reader in xorriso 7z bsdtar; do check "$reader bytes of huge file" test "$(huge_digest $reader)" = "$hugesum"; done
rm -rf "$img" "$bigsrc"

echo "$passed passed, $failed failed"
[ $failed = 0 ]
