#!/usr/bin/env bash
# mpadec-bench.sh MPADEC_BENCH.EXE [WORKDIR]: the audio decoder's cost over a
# bare loop of its library, and its rate beside `ffmpeg -threads 1 -i X -f
# null -`, on 10-minute streams made once by ffmpeg in WORKDIR (never among
# the test fixtures): MPEG-1 layer III 192 kbit/s stereo, MPEG-1 layer II
# 256 kbit/s stereo, AC-3 5.1 448 kbit/s, DTS 5.1 1.5 Mbit/s, AAC LC
# 192 kbit/s stereo in ADTS frames. Times are the
# best of RUNS (3), wall clock and processor time (which a loaded machine
# inflates less); the filter decodes AC-3 and DTS to stereo as by default.
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/mpadec-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-3}
winpath() { echo "Z:${1//\//\\}"; }
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
mkdir -p "$work"
cd "$work"
stereo="0.3*sin(2*PI*440*t)+0.2*sin(2*PI*(300+100*sin(0.1*t))*t)+0.05*(random(0)-0.5)"
six="$stereo|$stereo|$stereo|0.3*sin(2*PI*60*t)|$stereo|$stereo"
[ -f long.mp3 ] || ff -f lavfi -i "aevalsrc=$stereo|$stereo:s=44100:d=600" -c:a libmp3lame -b:a 192k long.mp3
[ -f long.mp2 ] || ff -f lavfi -i "aevalsrc=$stereo|$stereo:s=48000:d=600" -c:a mp2 -b:a 256k long.mp2
[ -f long.ac3 ] || ff -f lavfi -i "aevalsrc=$six:s=48000:d=600" -c:a ac3 -b:a 448k long.ac3
[ -f long.dts ] || ff -f lavfi -i "aevalsrc=$six:s=48000:d=600" -c:a dca -strict -2 -b:a 1509k long.dts
[ -f long.aac ] || ff -f lavfi -i "aevalsrc=$stereo|$stereo:s=48000:d=600" -c:a aac -b:a 192k long.aac
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in long.mp3:mpeg long.mp2:mpeg long.ac3:ac3 long.dts:dts long.aac:aac; do
  file=${f%%:*} kind=${f##*:}
  echo "== $file"
  out=$(/usr/lib/wine/wine64 "$exe" "$runs" "$kind" "$(winpath "$work/$file")" 2>/dev/null)
  echo "$out"
  ours=$(echo "$out" | sed -n 's/.*through the filter \([0-9.]*\) s.*/\1/p')
  ourCpu=$(echo "$out" | sed -n 's/.*processor time [0-9.]* s and \([0-9.]*\) s.*/\1/p')
  best= user=
  for _ in $(seq "$runs"); do
    times=$(ffmpeg -nostdin -hide_banner -nostats -benchmark -threads 1 -i "$file" -f null - 2>&1 |
      sed -n 's/.*utime=\([0-9.]*\)s.*rtime=\([0-9.]*\)s.*/\1 \2/p')
    best=$(echo "${times#* } ${best:-${times#* }}" | awk '{ print ($1 < $2) ? $1 : $2 }')
    user=$(echo "${times% *} ${user:-${times% *}}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  echo "ffmpeg -threads 1 -f null: best of $runs $best s (processor time $user s); ours/ffmpeg rate:" \
    "$(awk -v a="$best" -v b="$ours" 'BEGIN { printf "%.2fx", a / b }')," \
    "by processor time $(awk -v a="$user" -v b="$ourCpu" 'BEGIN { printf "%.2fx", a / b }')"
done
