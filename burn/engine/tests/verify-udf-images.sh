#!/usr/bin/env bash
# verify-udf-images.sh MKIMAGE WORKDIR: writes UDF, ISO9660 + UDF, bootable
# and DVD-Video images with mkimage.exe under Wine and checks them with
# independent readers: udfinfo and 7z for UDF (compare_udf.py), the ISO9660
# readers of compare_image.py for the bridge images, xorriso and isoinfo for
# the El Torito catalogue (boot images compared byte for byte), lsdvd and
# the IFO-announced sectors for DVD-Video (check_dvd_layout.py). Bad input
# (wrong boot image sizes, damaged IFO files) must fail with an error.
set -Eeuo pipefail
# A command that ends the script says so: under set -e it would end it silently.
trap 's=$?; echo "$(basename "$0"): line $LINENO: \"$BASH_COMMAND\" ended the script (status $s)" >&2' ERR
mkimage=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../../../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
export LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
for tool in udfinfo 7z xorriso isoinfo isovfy bsdtar python3 mformat mcopy sfdisk ffmpeg dvdauthor lsdvd; do
  command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
isolinux=/usr/lib/ISOLINUX/isolinux.bin
[ -f $isolinux ] || { echo "missing $isolinux (package isolinux)"; exit 1; }
rm -rf "$work" && mkdir -p "$work"
winpath() { echo "Z:${1//\//\\}"; }
passed=0 failed=0
check() {  # name command...: counts a check
  local start=$SECONDS
  if "${@:2}"; then passed=$((passed + 1)); else echo "FAILED: $1"; failed=$((failed + 1)); fi
  [ $((SECONDS - start)) -lt 5 ] || echo "     ($1: $((SECONDS - start)) s)"
}
mk() { "$wine" "$mkimage" --quiet --fixed-clock "$@"; }
fails_with() {  # text args...: mkimage fails, names the problem and leaves no image
  local text=$1 img=${*: -1}
  local status=0
  mk "${@:2}" 2> "$work/fail.log" || status=$?
  [ $status = 1 ] && grep -q "$text" "$work/fail.log" && [ ! -e "${img#Z:}" ] && \
    [ ! -e "$(echo "${img#Z:}" | tr '\\' /)" ] || { cat "$work/fail.log"; return 1; }
}

# ---- a tree like the ISO9660 checks', smaller ----
# Its names go up to 130 characters: the tree stands in a short folder of
# its own, so that no path is longer than the system takes (259 characters)
# wherever the checkout lies.
src=$(mktemp -d /tmp/qm-image-src.XXXXXX)
trap 'rm -rf "$src"' EXIT
(
  cd "$src"
  echo "plain" > readme.txt
  : > empty.dat
  for n in Readme.txt README.TXT a+b.txt "Report.final.txt"; do printf '%s\n' "$n" > "$n"; done
  echo long > "$(printf 'long name %.0s' {1..13}).txt"
  echo "u" > "Fotos Sommer 2024 – Ärger.txt"
  echo "jp" > "日本語のファイル.txt"
  mkdir "Ελληνικά"; echo "gr" > "Ελληνικά/αρχείο.doc"
  p=.
  for i in $(seq -w 2 11); do p=$p/level$i; mkdir "$p"; echo "$i" > "$p/file$i.txt"; done
  # names over UDF's 127 characters: alike once cut, a surrogate pair at
  # the cut, a long extension
  a130=$(printf 'a%.0s' {1..130})
  for i in 1 2 3; do echo "cut $i" > "${a130}$i.txt"; done
  echo pair > "$(printf 'c%.0s' {1..126})😀x"
  echo ext > "$(printf 'd%.0s' {1..120}).$(printf 'e%.0s' {1..10})"
  mkdir many
  for i in $(seq -w 1 400); do echo "photo $i" > "many/photo number $i.jpeg"; done
  head -c 1048577 /dev/urandom > random.bin
  head -c 2048 /dev/urandom > sector.bin
)
for type in 2 3 4; do
  img=$work/main-T$type.iso
  check "mkimage type $type" mk --type $type --label "Ünïcode label" --manifest "$(winpath "$img.manifest")" \
    "$(winpath "$src")" "$(winpath "$img")"
  check "UDF readers type $type" python3 "$here/compare_udf.py" "$img" "$img.manifest" "$src" "$work" \
    "Ünïcode label"
  if [ $type != 4 ]; then
    check "ISO9660 readers type $type" python3 "$here/compare_image.py" "$img" "$img.manifest" "$src" 0 \
      $([ $type = 3 ] && echo 1 || echo 0) "$work"
  fi
done
# UDF has no depth limit: files below the ISO9660 level are in UDF alone.
deep09=/level02/level03/level04/level05/level06/level07/level08/level09/file09.txt
for type in 3 4; do
  check "deep files in UDF only, type $type" grep -qP "^F\t3\t$deep09\t-\t-\t$deep09\$" "$work/main-T$type.iso.manifest"
done
# Two images one after another: access times older than the last change are
# moved on by the first image's reading, as after copying a tree in.
find "$src" -exec touch -a -d '2001-02-03 04:05:06' {} +
mk --type 3 --label "Ünïcode label" "$(winpath "$src")" "$(winpath "$work/first.iso")" || true
mk --type 3 --label "Ünïcode label" "$(winpath "$src")" "$(winpath "$work/again.iso")" || true
check "same bytes twice" cmp -s "$work/first.iso" "$work/again.iso"
rm -f "$work"/main-T*.iso "$work/first.iso" "$work/again.iso"

# ---- so many files that the ISO9660 directories follow the UDF entries ----
many=$work/many
mkdir -p "$many"
(cd "$many" && for i in $(seq -w 1 2500); do : > "a longer file name that fills the Joliet records $i.txt"; done
 echo data > "zz last.txt")
img=$work/many.iso
check "mkimage many files" mk --type 3 --manifest "$(winpath "$img.manifest")" "$(winpath "$many")" "$(winpath "$img")"
root_behind_anchor() {  # the root's "." record lies after the UDF entries
  local root
  root=$(isoinfo -l -i "$img" | grep -m1 -oP '\[\s*\K\d+(?= 02\]\s+\.\s*$)')
  [ "$root" -gt 257 ] || { echo "root directory at $root"; return 1; }
}
check "ISO9660 directories behind the anchor" root_behind_anchor
check "UDF readers many files" python3 "$here/compare_udf.py" "$img" "$img.manifest" "$many" "$work"
check "ISO9660 readers many files" python3 "$here/compare_image.py" "$img" "$img.manifest" "$many" 0 1 "$work"
rm -f "$img"

# ---- boot images: no emulation, floppy, hard disk ----
boot=$work/boot
mkdir -p "$boot/src" && echo "boot disc" > "$boot/src/hello.txt"
mformat -C -f 1440 -v BOOTFD -i "$boot/fd.img" :: && echo "floppy file" > "$boot/f.txt" && \
  mcopy -i "$boot/fd.img" "$boot/f.txt" ::F.TXT
dd if=/dev/zero of="$boot/hd.img" bs=1M count=4 status=none
printf 'label: dos\n2048,,c\n' | sfdisk -q "$boot/hd.img"
cp "$isolinux" "$boot/isolinux.bin"
bootimages=(--boot-noemul "$(winpath "$boot/isolinux.bin")" --boot-floppy "$(winpath "$boot/fd.img")"
            --not-bootable --boot-hd "$(winpath "$boot/hd.img")")
el_torito() {  # image type: the catalogue as intended and the images' bytes at their sectors
  local img=$1 type=$2
  local report
  report=$(xorriso -indev "$img" -report_el_torito plain 2>/dev/null)
  grep -qE 'boot img :   1  BIOS  y   none  0x0000  0x00      4 ' <<< "$report" || { echo "$report"; return 1; }
  grep -qE 'boot img :   2  BIOS  y  fd1.4  0x0000  0x00      1 ' <<< "$report" || { echo "$report"; return 1; }
  grep -qE 'boot img :   3  BIOS  n     hd  0x0000  0x0c      1 ' <<< "$report" || { echo "$report"; return 1; }
  local info
  info=$(isoinfo -d -i "$img")
  grep -q "El Torito VD version 1 found" <<< "$info" && grep -q "ID 'VELTRASCRIBER'" <<< "$info" &&
    grep -q "Bootid 88 (bootable)" <<< "$info" && grep -q "Boot media 0 (No Emulation Boot)" <<< "$info" &&
    grep -q "Nsect 4" <<< "$info" || { echo "$info"; return 1; }
  local n file lba
  for n in 1 2 3; do
    file=$(echo isolinux.bin fd.img hd.img | cut -d' ' -f$n)
    lba=$(awk -v n=$n '$1=="El" && $3=="boot" && $6==n {print $NF}' <<< "$report")
    cmp -s -n "$(stat -c %s "$boot/$file")" <(dd if="$img" bs=2048 skip="$lba" status=none) "$boot/$file" ||
      { echo "image $n ($file) not at sector $lba"; return 1; }
  done
}
for type in 1 3; do
  img=$work/boot-T$type.iso
  check "mkimage boot type $type" mk --type $type "${bootimages[@]}" --manifest "$(winpath "$img.manifest")" \
    "$(winpath "$boot/src")" "$(winpath "$img")"
  check "El Torito type $type" el_torito "$img" $type
  [ $type = 3 ] && check "UDF readers boot type 3" python3 "$here/compare_udf.py" "$img" "$img.manifest" \
    "$boot/src" "$work"
  rm -f "$img"
done
head -c 1474561 /dev/zero > "$boot/bad-fd.img"
check "floppy of a wrong size is refused" fails_with "Invalid file size for floppy emulated boot image" \
  --type 1 --boot-floppy "$(winpath "$boot/bad-fd.img")" "$(winpath "$boot/src")" "$(winpath "$work/bad.iso")"
head -c 65536 /dev/zero > "$boot/no-mbr.img"
check "hard disk without MBR is refused" fails_with "Unable to locate MBR" \
  --type 1 --boot-hd "$(winpath "$boot/no-mbr.img")" "$(winpath "$boot/src")" "$(winpath "$work/bad.iso")"

# ---- DVD-Video from dvdauthor ----
dvd=$work/dvd
mkdir -p "$dvd"
ffmpeg -loglevel error -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i anullsrc=r=48000:cl=stereo -t 2 \
  -target pal-dvd -s 352x288 -b:v 500k "$dvd/clip.mpg"
VIDEO_FORMAT=PAL dvdauthor -o "$dvd/disc" -t -c 0,1 "$dvd/clip.mpg" >/dev/null 2>&1
VIDEO_FORMAT=PAL dvdauthor -o "$dvd/disc" -T >/dev/null 2>&1
echo "read me" > "$dvd/disc/README.TXT"
img=$work/dvd.iso
check "mkimage DVD-Video" mk --type 5 --label DVDTEST --manifest "$(winpath "$img.manifest")" \
  "$(winpath "$dvd/disc")" "$(winpath "$img")"
check "DVD-Video sectors as the IFO files announce" python3 "$here/check_dvd_layout.py" "$img"
lsdvd_titles() {
  local out
  out=$(lsdvd -c "$img" 2>/dev/null)
  grep -q "Disc Title: DVDTEST" <<< "$out" && grep -q "Title: 01, Length: 00:00:02.000 Chapters: 02" <<< "$out" &&
    grep -q "Chapter: 02, Length: 00:00:00.800" <<< "$out" || { echo "$out"; return 1; }
}
check "lsdvd titles and chapters" lsdvd_titles
check "UDF readers DVD-Video" python3 "$here/compare_udf.py" "$img" "$img.manifest" "$dvd/disc" "$work" DVDTEST
rm -f "$img"
# damaged IFO files: a title set IFO cut short, and one whose menu area is
# smaller than its menu VOB would need (a negative pad)
cp -r "$dvd/disc" "$dvd/cut"
head -c 100 "$dvd/disc/VIDEO_TS/VTS_01_0.IFO" > "$dvd/cut/VIDEO_TS/VTS_01_0.IFO"
check "IFO cut short is refused" fails_with "Unable to read VTS data from VTS_01_0.IFO" \
  --type 5 "$(winpath "$dvd/cut")" "$(winpath "$work/bad.iso")"
cp -r "$dvd/disc" "$dvd/small"
printf '\x00\x00\x00\x10' | dd of="$dvd/small/VIDEO_TS/VTS_01_0.IFO" bs=1 seek=12 conv=notrunc status=none
check "IFO announcing too small a set is refused" fails_with "is of incorrect size" \
  --type 5 "$(winpath "$dvd/small")" "$(winpath "$work/bad.iso")"

echo "$passed passed, $failed failed"
[ $failed = 0 ]
