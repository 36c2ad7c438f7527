#!/usr/bin/env bash
# verify-wave.sh WAVECHECK WORKDIR: WAVE files made by sox (rates, channels,
# sample sizes, lengths, a comment chunk, odd-sized chunks written by hand)
# must be taken as WAVE and measured as soxi measures them; other files
# (AIFF, AU, FLAC, a RIFF file of another form, text, nothing) must not.
set -Eeuo pipefail
# A command that ends the script says so: under set -e it would end it silently.
trap 's=$?; echo "$(basename "$0"): line $LINENO: \"$BASH_COMMAND\" ended the script (status $s)" >&2' ERR
wavecheck=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../../../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
export LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
for tool in sox soxi python3; do
  command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
rm -rf "$work" && mkdir -p "$work"
cd "$work"
waves=() others=()
make() { sox -n "$@" synth "$duration" sine 440 2>/dev/null; }
for spec in "8000 1 8 0.3" "11025 1 16 2" "22050 2 16 0.75" "44100 2 16 2.5" "48000 2 24 1.2" "96000 6 24 1.25" \
            "44100 2 32 3"; do
  read -r rate channels bits duration <<< "$spec"
  name=w-$rate-$channels-$bits.wav
  make -r "$rate" -c "$channels" -b "$bits" "$name"
  waves+=("$name")
done
duration=1 make -r 48000 -c 2 -b 32 -e floating-point w-float.wav && waves+=(w-float.wav)
duration=0.5 make -r 44100 -c 2 -b 16 --comment "a comment chunk" w-comment.wav && waves+=(w-comment.wav)
duration=60 make -r 44100 -c 2 -b 16 w-minute.wav && waves+=(w-minute.wav)
# Chunks of odd size (with their pad byte) before and after the audio.
python3 - <<'PY'
import struct
fmt = struct.pack("<HHIIHH", 1, 2, 44100, 44100 * 4, 4, 16)
data = bytes(44100 * 4 * 2)  # two seconds of silence
def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
body = b"WAVE" + chunk(b"JUNK", b"odd") + chunk(b"fmt ", fmt) + chunk(b"data", data) + chunk(b"note", b"x")
open("w-odd-chunks.wav", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
open("o-avi.wav", "wb").write(b"RIFF" + struct.pack("<I", 4) + b"AVI ")
PY
waves+=(w-odd-chunks.wav)
duration=1 make -r 44100 -c 2 o.aiff
duration=1 make -r 44100 -c 2 o.au
duration=1 make -r 44100 -c 2 o.flac
echo "not audio" > o-text.wav
: > o-empty.wav
others+=(o.aiff o.au o.flac o-avi.wav o-text.wav o-empty.wav)

paths=()
for f in "${waves[@]}" "${others[@]}"; do paths+=("Z:${work//\//\\}\\$f"); done
"$wine" "$wavecheck" "${paths[@]}" > results.txt
failed=0 i=0
while IFS=$'\t' read -r wave length; do
  length=${length%$'\r'}
  if [ $i -lt ${#waves[@]} ]; then
    f=${waves[$i]}
    expected=$(python3 -c "print(round($(soxi -D "$f") * 1000))")
    if [ "$wave" != 1 ] || [ $((length - expected)) -gt 1 ] || [ $((expected - length)) -gt 1 ]; then
      echo "FAILED: $f: wave $wave, length $length ms, soxi says $expected ms"; failed=$((failed + 1))
    fi
  else
    f=${others[$((i - ${#waves[@]}))]}
    [ "$wave" = 0 ] || { echo "FAILED: $f taken for WAVE"; failed=$((failed + 1)); }
  fi
  i=$((i + 1))
done < results.txt
[ $i = $((${#waves[@]} + ${#others[@]})) ] || { echo "FAILED: $i answers for $((${#waves[@]} + ${#others[@]})) files"; exit 1; }
echo "$i files checked, $failed failed"
[ $failed = 0 ]
