#!/usr/bin/env bash
# switcher-bench.sh SWITCHER_BENCH.EXE [WORKDIR]: the audio switcher's
# resampling of 10 minutes of 48 kHz 16-bit stereo to 44.1 kHz beside
# `sox in.wav -r 44100 out.wav` on the same file (made once by ffmpeg in
# WORKDIR, never among the test fixtures), and its per-frame cost of
# mapping, normalizing and boosting. Times are the best of RUNS (3). Ours
# is the arithmetic alone; sox's time includes reading and writing its
# files (to /dev/shm when there is one).
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/switcher-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-3}
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$work"
cd "$work"
[ -f long48k.wav ] ||
  ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i "aevalsrc=0.4*sin(2*PI*440*t)+0.1*(random(0)-0.5)|0.3*sin(2*PI*(300+100*sin(0.1*t))*t):s=48000:d=600" \
    -c:a pcm_s16le long48k.wav
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$(/usr/lib/wine/wine64 "$exe" "$runs" "$(winpath "$work/long48k.wav")" 2>/dev/null)
echo "$out"
ours=$(echo "$out" | sed -n 's/^resample.*best of [0-9]* \([0-9.]*\) s.*/\1/p')
tmp=/dev/shm; [ -d "$tmp" ] || tmp=$work
best=
for _ in $(seq "$runs"); do
  s=$(date +%s.%N)
  sox long48k.wav -r 44100 "$tmp/switcher-bench-sox.wav"
  e=$(date +%s.%N)
  t=$(echo "$s $e" | awk '{ printf "%.3f", $2 - $1 }')
  best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
done
rm -f "$tmp/switcher-bench-sox.wav"
echo "sox -r 44100: best of $runs $best s; ours/sox rate: $(awk -v a="$best" -v b="$ours" 'BEGIN { printf "%.2fx", a / b }')"
