#!/usr/bin/env bash
# source-choice-bench.sh SOURCE_CHOICE_BENCH.EXE [WORKDIR]: the graph
# builder's source candidates for 10,000 media files of mixed kinds (each
# file's check bytes read), beside `file --mime-type` on the same files in
# the same run. The files are hard links to eight ffmpeg-made clips (avi,
# mkv, mp4, ts, ogg, flv, two mp3), under names with and without their
# extension, made once in WORKDIR (never among the test fixtures).
set -euo pipefail
exe=$1 work=${2:-/tmp/source-choice-bench}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
count=10000 runs=5
folder=$work/files
winpath() { echo "Z:${1//\//\\}"; }

make_folder() {
  [ -f "$work/.made-$count" ] && return
  rm -rf "$folder" "$work/clips" && mkdir -p "$folder"
  bash "$here/../player/graph/tests/make-fixtures.sh" "$work/clips"
  local clips=("$work"/clips/*) i=0
  while [ $i -lt $count ]; do
    local clip=${clips[$((i % ${#clips[@]}))]}
    local ext=${clip##*.}
    # Every third file has no extension: only its bytes tell.
    if [ $((i % 3)) -eq 0 ]; then ln "$clip" "$folder/media$i"; else ln "$clip" "$folder/media$i.$ext"; fi
    i=$((i + 1))
  done
  touch "$work/.made-$count"
}

median_ms() {
  local times=() s e
  for _ in $(seq "$runs"); do
    s=$(date +%s%N); eval "$1" >/dev/null; e=$(date +%s%N)
    times+=($(( (e - s) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

mkdir -p "$work"
make_folder
echo "== $count files"
/usr/lib/wine/wine64 "$exe" "$(winpath "$folder")" "$runs"
ms=$(median_ms "find '$folder' -type f -print0 | xargs -0 file --mime-type")
echo "file --mime-type (native, names through xargs): median $ms ms of $runs runs, $(( count * 1000 / (ms > 0 ? ms : 1) )) files/s"
