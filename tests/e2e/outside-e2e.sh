#!/usr/bin/env bash
# outside-e2e.sh APP_DIR DRIVER WORKDIR: the built program as run.sh starts
# it (a Wine prefix and a display of its own, no test hooks), on a folder of
# three camera JPEGs, driven from another process by real input
# (outside_driver: double click, next, previous, zoom, full screen and back,
# the quarter turn, brightness in the real dialog, Save). Then the saved file
# is read back by the host's tools: jpeginfo -c finds it whole, identify its
# sides turned, exiftool the camera's Exif still there, and it is brighter
# than the camera's picture. The driver's screenshots stay in WORKDIR/shots.
set -euo pipefail
app=$1 driver=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QM_OUTSIDE_SESSION:-}" ]; then
  # Its own display too: no other test's window can take its keyboard focus.
  export QM_OUTSIDE_SESSION=1
  unset DISPLAY
  exec "$here/../harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
export LC_ALL=C.UTF-8
for tool in jpeginfo identify exiftool convert; do
  command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
camera=${QM_FIXTURES:?QM_FIXTURES is not set}/ui/viewer/camera.jpg
[ -f "$camera" ] || { echo "missing fixture: $camera"; exit 1; }
rm -rf "$work" && mkdir -p "$work/pictures"
for n in 1 2 3; do cp "$camera" "$work/pictures/p$n.jpg"; done
winpath() { echo "Z:${1//\//\\}"; }
/usr/lib/wine/wine64 "$driver" "$(winpath "$app/Quillmarten.exe")" "$(winpath "$work/pictures")" \
  "$(winpath "$work/shots")"

saved=$work/pictures/p1.jpg
failed=0
check() {  # name command...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi
}
check "jpeginfo -c finds the saved file whole" bash -c "jpeginfo -c '$saved' | grep -q ' OK'"
check "its sides are turned" test "$(identify -format '%w %h' "$saved")" = "480 640"
check "the camera's Exif is kept" test "$(exiftool -s -s -s -Make -Model "$saved" | tr '\n' '|')" = "Quillcam|Frames E2E|"
mean() { convert "$1" -format '%[fx:mean]' info:; }
check "it is brighter than the camera's picture" \
  awk -v a="$(mean "$saved")" -v b="$(mean "$camera")" 'BEGIN { exit !(a > b + 0.05) }'
check "the untouched pictures are unchanged" cmp -s "$camera" "$work/pictures/p2.jpg"
exit $failed
