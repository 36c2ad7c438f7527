#!/usr/bin/env bash
# file-commands-bench.sh BUILD_DIR [WORKDIR] [COUNT]: the browser's batch
# rename and delete to the trash of COUNT (1,000) files beside a shell loop
# of mv and trash-put on as many files of the same kind (target: at most 2x
# each), and how the items view follows COUNT pictures (640x480 JPEGs) that
# another process writes into the shown folder, renames and deletes.
# Everything runs in this run's own Wine prefix and XDG trash.
set -euo pipefail
build=$(cd "$1" && pwd) work=${2:-/tmp/file-commands-bench} count=${3:-1000}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$build" "$work" "$count"
fi
command -v trash-put >/dev/null || { echo "trash-put (trash-cli) is needed for the peer" >&2; exit 1; }
command -v convert >/dev/null || { echo "convert (ImageMagick) is needed for the picture" >&2; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }
ms() { echo $(( ($2 - $1) / 1000000 )); }

rm -rf "$work" && mkdir -p "$work/peer"
convert -size 640x480 plasma:fractal -seed 3 -quality 90 "$work/picture.jpg"
make_files() {  # FOLDER: COUNT small files named IMG_00000.JPG on
  mkdir -p "$1"
  for i in $(seq 0 $((count - 1))); do printf 'not a picture, only a file to rename and delete' > "$1/$(printf 'IMG_%05d.JPG' "$i")"; done
}

echo "== $count files"
echo "-- ours under Wine (load $(cut -d' ' -f1 /proc/loadavg)):"
/usr/lib/wine/wine64 "$build/bench/file_commands_bench.exe" "$(winpath "$build/app")" "$(winpath "$work")" "$count" \
  "$(winpath "$work/picture.jpg")"

echo "-- the peers on the same number of files (native):"
make_files "$work/peer"
s=$(date +%s%N)
n=1
for f in "$work"/peer/IMG_*.JPG; do mv "$f" "$work/peer/$(printf 'bench%04d.jpg' "$n")"; n=$((n + 1)); done
e=$(date +%s%N)
echo "shell loop of mv: $(ms "$s" "$e") ms"
s=$(date +%s%N)
trash-put "$work"/peer/bench*.jpg
e=$(date +%s%N)
echo "trash-put: $(ms "$s" "$e") ms ($(ls "$XDG_DATA_HOME/Trash/files" | wc -l) entries in the trash)"
