#!/usr/bin/env bash
# mpadec-bench.sh MPADEC_BENCH.EXE [WORKDIR] [KIND...]: the audio decoder's
# cost over a bare loop of its library, and its rate beside `ffmpeg -threads
# 1 -i X -f null -`, on 10-minute streams made once by ffmpeg in WORKDIR
# (never among the test fixtures): MPEG-1 layer III 192 kbit/s stereo,
# MPEG-1 layer II 256 kbit/s stereo, AC-3 5.1 448 kbit/s, DTS 5.1
# 1.5 Mbit/s, AAC LC 192 kbit/s stereo in ADTS frames, Vorbis stereo
# (quality 5) in Ogg, and 16-bit big-endian stereo at 48 kHz as DVD LPCM
# carries it (ffmpeg reads it as s16be). KIND picks rows by name (mp3 mp2
# ac3 dts aac ogg lpcm; all by default). Times are the best and median of
# RUNS (5), wall clock and processor time (which a loaded machine inflates
# less); the filter decodes AC-3 and DTS to stereo as by default.
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/mpadec-bench}")
shift $(( $# < 2 ? $# : 2 ))
kinds=${*:-mp3 mp2 ac3 dts aac ogg lpcm}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$exe" "$work" $kinds
fi
runs=${RUNS:-5}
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
[ -f long.ogg ] || ff -f lavfi -i "aevalsrc=$stereo|$stereo:s=48000:d=600" -c:a libvorbis -q:a 5 long.ogg
[ -f long.lpcm ] || ff -f lavfi -i "aevalsrc=$stereo|$stereo:s=48000:d=600" -f s16be long.lpcm
# Best and median of the numbers on standard input.
stats() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print v[1], m }'; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in $kinds; do
  case $kind in
    mp3 | mp2) file=long.$kind what=mpeg input=(-i "$file") ;;
    ogg) file=long.ogg what=vorbis input=(-i "$file") ;;
    lpcm) file=long.lpcm what=lpcm input=(-f s16be -ar 48000 -ac 2 -i "$file") ;;
    *) file=long.$kind what=$kind input=(-i "$file") ;;
  esac
  echo "== $file"
  out=$(/usr/lib/wine/wine64 "$exe" "$runs" "$what" "$(winpath "$work/$file")" 2>/dev/null)
  echo "$out"
  ours=$(echo "$out" | sed -n 's/.*through the filter \([0-9.]*\) s (median \([0-9.]*\) s).*/\1 \2/p')
  ourCpu=$(echo "$out" | sed -n 's/.*processor time [0-9.]* s and \([0-9.]*\) s.*/\1/p')
  times=$(for _ in $(seq "$runs"); do
    ffmpeg -nostdin -hide_banner -nostats -benchmark -threads 1 "${input[@]}" -f null - 2>&1 |
      sed -n 's/.*utime=\([0-9.]*\)s.*rtime=\([0-9.]*\)s.*/\1 \2/p'
  done)
  wall=$(echo "$times" | cut -d' ' -f2 | stats) user=$(echo "$times" | cut -d' ' -f1 | stats)
  echo "ffmpeg -threads 1 -f null: best of $runs ${wall% *} s (median ${wall#* } s, processor time ${user% *} s);" \
    "ours/ffmpeg rate: $(awk -v a="${wall% *}" -v b="${ours% *}" 'BEGIN { printf "%.2fx", a / b }')" \
    "(medians $(awk -v a="${wall#* }" -v b="${ours#* }" 'BEGIN { printf "%.2fx", a / b }')," \
    "by processor time $(awk -v a="${user% *}" -v b="$ourCpu" 'BEGIN { printf "%.2fx", a / b }'))"
done
