#!/usr/bin/env bash
# browser-bench.sh BUILD_DIR [WORKDIR]: the browser's timings on inputs made
# here once, in WORKDIR, never among the test fixtures:
# - a folder of 10,000 small pictures selected in the folders tree until the
#   items view shows its first screen, beside the application's own listing
#   of it and ls in the same run;
# - a folder of 100 subfolders of 50 pictures shown with the subfolders'
#   groups on, until every group is in the view, beside the application's
#   listing of the same 5,000 files;
# - a 24-megapixel bitmap pasted from the clipboard and written as JPEG,
#   beside cjpeg writing the same pixels with the program's JPEG settings
#   (quality 85, optimised coding);
# - the program's start-up until the browser's window is shown, the first
#   start of the session (cold) and the median of three more (warm).
set -euo pipefail
build=$(cd "$1" && pwd) work=${2:-/tmp/browser-bench}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$build" "$work"
fi
count=10000 runs=5
folder=$work/files
winpath() { echo "Z:${1//\//\\}"; }

# make_pictures FOLDER COUNT: 16 x 12 BMPs of differing colours and names of
# mixed length.
make_pictures() {
  mkdir -p "$1"
  python3 - "$1" "$2" <<'PY'
import os, struct, sys
folder, count = sys.argv[1], int(sys.argv[2])
w, h = 16, 12
row = (w * 3 + 3) & ~3
for i in range(count):
    pixels = bytes([(i * 7) % 256, (i * 13) % 256, (i * 29) % 256]) * w
    body = (pixels + b"\0" * (row - len(pixels))) * h
    head = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    name = "IMG_%d%s.bmp" % (i * 7919 % count, "x" * (i % 30))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(head + info + body)
PY
}

make_folder() {
  [ -f "$work/.made-$count" ] && return
  rm -rf "$folder"
  make_pictures "$folder" "$count"
  touch "$work/.made-$count"
}

make_subfolders() {
  [ -f "$work/.made-groups" ] && return
  rm -rf "$work/groups"
  for i in $(seq -w 1 100); do make_pictures "$work/groups/sub$i" 50; done
  touch "$work/.made-groups"
}

make_bitmap() {
  [ -f "$work/.made-bitmap" ] && return
  # A photograph-like picture: a smooth fractal, enlarged.
  convert -size 1500x1000 -seed 7 plasma:fractal -resize 6000x4000\! -type TrueColor BMP3:"$work/pasted.bmp"
  touch "$work/.made-bitmap"
}

median_ms() {
  local times=() s e
  for _ in $(seq "$runs"); do
    s=$(date +%s%N); eval "$1" >/dev/null; e=$(date +%s%N)
    times+=($(( (e - s) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

section_selection() {
  echo "-- the browser and the application's listing under Wine:"
  /usr/lib/wine/wine64 "$build/bench/browser_bench.exe" select "$(winpath "$build/app")" "$(winpath "$folder")" "$runs"
  echo "-- ls on the same folder (native, output to /dev/null):"
  echo "ls (by name): median $(median_ms "ls '$folder'") ms of $runs runs"
}

section_subfolders() {
  echo "-- subfolder groups: the browser and the application's listing under Wine:"
  /usr/lib/wine/wine64 "$build/bench/browser_bench.exe" subfolders "$(winpath "$build/app")" \
    "$(winpath "$work/groups")" 3
}

section_paste() {
  echo "-- a 24-megapixel clipboard bitmap written as JPEG:"
  rm -rf "$work/pasted" && mkdir -p "$work/pasted"
  /usr/lib/wine/wine64 "$build/bench/browser_bench.exe" paste "$(winpath "$build/app")" \
    "$(winpath "$work/pasted")" "$(winpath "$work/pasted.bmp")" "$runs"
  echo "cjpeg -quality 85 -optimize (native): median $(median_ms "cjpeg -quality 85 -optimize -outfile '$work/cjpeg.jpg' '$work/pasted.bmp'") ms of $runs runs"
}

# Milliseconds from starting the program on the folder until a window named
# after the folder exists; the program is then stopped.
startup_ms() {
  local s e pid
  s=$(date +%s%N)
  /usr/lib/wine/wine64 "$build/app/Quillmarten.exe" "$(winpath "$folder")" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --name '^files$' >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early" >&2; return 1; }
    sleep 0.02
  done
  e=$(date +%s%N)
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  while xdotool search --name '^files$' >/dev/null 2>&1; do sleep 0.05; done
  echo $(( (e - s) / 1000000 ))
}

section_startup() {
  echo "-- start-up to the browser shown:"
  echo "cold (first start in this session): $(startup_ms) ms"
  local warm=()
  for _ in 1 2 3; do warm+=($(startup_ms)); done
  echo "warm: median $(printf '%s\n' "${warm[@]}" | sort -n | sed -n 2p) ms of 3 (${warm[*]})"
}

mkdir -p "$work"
make_folder
make_subfolders
make_bitmap
echo "== $count pictures in one folder"
section_selection
section_subfolders
section_paste
section_startup
