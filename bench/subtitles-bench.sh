#!/usr/bin/env bash
# subtitles-bench.sh SUBTITLES_BENCH.EXE [WORKDIR]: opening a 100,000-entry
# SubRip file and the same entries as an ASS file (written by ffmpeg) into a
# subtitle document, beside `ffprobe -show_packets` reading the same files,
# in one run. The files are made once in WORKDIR (never among the test
# fixtures). Times are the best of RUNS (3).
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/subtitles-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-3} count=${QM_SUBTITLES_BENCH_ENTRIES:-100000}
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$work"
cd "$work"

srt=entries-$count.srt ass=entries-$count.ass
if [ ! -f "$srt" ]; then
  # Entries 300 ms long every 350 ms (ffmpeg's ASS times stop at 9:59:59.99),
  # one in three with an italic line, one in five with a second line and
  # accented letters.
  awk -v n="$count" 'function t(ms) { return sprintf("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000) }
    BEGIN { for (i = 1; i <= n; i++) {
      s = i * 350; printf "%d\n%s --> %s\n", i, t(s), t(s + 300)
      if (i % 3 == 0) printf "<i>Entry number %d, in italics</i>\n", i; else printf "Entry number %d of the film\n", i
      if (i % 5 == 0) printf "a second line: déjà vu, Grüße\n"
      printf "\n" } }' > "$srt"
  ffmpeg -nostdin -loglevel error -y -i "$srt" "$ass"
fi

for f in "$srt" "$ass"; do
  echo "== $f ($(stat -c %s "$f") bytes)"
  /usr/lib/wine/wine64 "$exe" "$runs" "$(winpath "$work/$f")"
  best=
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    packets=$(ffprobe -loglevel error -show_packets "$f" | grep -c '^\[PACKET\]')
    t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  echo "ffprobe -show_packets: $packets packets, best of $runs $best s," \
    "$(awk -v t="$best" -v n="$packets" 'BEGIN { printf "%.0f entries/s", n / t }')"
done
