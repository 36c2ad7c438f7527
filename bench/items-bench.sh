#!/usr/bin/env bash
# items-bench.sh ITEMS_BENCH.EXE [WORKDIR]: item lists on a folder of 100,000
# files, and the folders tree and the browser's explorer tree expanding a
# folder of 5,000 subfolders (both made here once, in WORKDIR, never among the
# test fixtures), beside the same work done by ls on the same folders in the
# same run.
#
# Each measurement is a section function; a new figure is one more function
# and one more line in the list at the end.
set -euo pipefail
exe=$1 work=${2:-/tmp/items-bench}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
count=100000 runs=5
folder=$work/files
winpath() { echo "Z:${1//\//\\}"; }

make_folder() {
  [ -f "$work/.made-$count" ] && return
  rm -rf "$folder" && mkdir -p "$folder"
  # Names of mixed length with numbers (the name order splits them), sizes
  # and times that differ from file to file.
  python3 - "$folder" "$count" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    name = os.path.join(folder, "IMG_%d%s.%s" % (i * 7919 % count, "x" * (i % 40), ("jpg", "png", "avi", "txt")[i % 4]))
    with open(name, "wb") as f:
        f.write(b"q" * (i % 97))
    t = 1577836800 + (i * 104729) % 31536000
    os.utime(name, (t, t))
PY
  touch "$work/.made-$count"
}

# Median wall milliseconds of a shell command over $runs runs.
median_ms() {
  local times=() s e
  for _ in $(seq "$runs"); do
    s=$(date +%s%N); eval "$1" >/dev/null; e=$(date +%s%N)
    times+=($(( (e - s) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

section_listing() {
  echo "-- program's item list under Wine (enumerate, filter, sort through the storage table):"
  /usr/lib/wine/wine64 "$exe" "$(winpath "$folder")" "$runs"
  echo "-- ls on the same folder (native, output to /dev/null):"
  echo "ls -U (unsorted): median $(median_ms "ls -U '$folder'") ms of $runs runs"
  echo "ls (by name): median $(median_ms "ls '$folder'") ms of $runs runs"
  echo "ls -t (by date): median $(median_ms "ls -t '$folder'") ms of $runs runs"
}

subfolders=5000
tree_folder=$work/folders
make_tree_folder() {
  [ -f "$work/.made-tree-$subfolders" ] && return
  rm -rf "$tree_folder" && mkdir -p "$tree_folder"
  # Mixed names with numbers; every tenth subfolder has one of its own.
  python3 - "$tree_folder" "$subfolders" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    path = os.path.join(folder, "Album %d %s" % (i * 7919 % count, "x" * (i % 30)))
    os.mkdir(path)
    if i % 10 == 0:
        os.mkdir(os.path.join(path, "inner"))
PY
  touch "$work/.made-tree-$subfolders"
}

section_folder_tree() {
  echo "-- folders tree, explorer tree and the program's listing under Wine:"
  /usr/lib/wine/wine64 "$exe" --tree "$(winpath "$tree_folder")" "$runs"
  echo "-- ls -d */ on the same folder (native):"
  echo "ls -d */: median $(cd "$tree_folder" && median_ms "ls -d */") ms of $runs runs"
}

mkdir -p "$work"
# ITEMS_BENCH_SECTIONS picks the sections (default both): "listing", "tree".
for section in ${ITEMS_BENCH_SECTIONS:-listing tree}; do
  case $section in
    listing)
      make_folder
      echo "== $count files in one folder"
      section_listing ;;
    tree)
      make_tree_folder
      echo "== $subfolders subfolders in one folder"
      section_folder_tree ;;
  esac
done
