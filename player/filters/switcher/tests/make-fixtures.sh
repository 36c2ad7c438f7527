#!/usr/bin/env bash
# make-fixtures.sh OUT: WAV files for the audio switcher tests, made by
# ffmpeg from generated signals, and sox's resampling as the oracle:
#   u8_stereo_44k.wav     8-bit unsigned, 44.1 kHz stereo
#   s16_stereo_48k.wav    16-bit, 48 kHz stereo
#   s16_stereo_44k.wav    16-bit, 44.1 kHz stereo
#   s24_mono_48k.wav      24-bit, 48 kHz mono (extensible)
#   f32_stereo_44k.wav    32-bit float, 44.1 kHz stereo (extensible)
#   s16_51_48k.wav        16-bit, 48 kHz 5.1 (extensible, mask 0x3F)
#   sine1k_48k.wav, sine15k_48k.wav   3 s sines at half scale, 16-bit mono
#   sine1k_sox.wav, sine15k_sox.wav   the same by `sox in.wav -r 44100 out.wav`
# tools: ffmpeg sox
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
stereo="0.4*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)+0.1*sin(2*PI*3000*t)"
src() { echo "-f lavfi -i aevalsrc=$1:s=$2:d=$3"; }

ff $(src "$stereo" 44100 1) -c:a pcm_u8 u8_stereo_44k.wav
ff $(src "$stereo" 48000 1) -c:a pcm_s16le s16_stereo_48k.wav
ff $(src "$stereo" 44100 1) -c:a pcm_s16le s16_stereo_44k.wav
ff $(src "0.5*sin(2*PI*1000*t)" 48000 1) -c:a pcm_s24le s24_mono_48k.wav
ff $(src "$stereo" 44100 1) -c:a pcm_f32le f32_stereo_44k.wav
ff $(src "$stereo|0.2*sin(2*PI*300*t)|0.1*sin(2*PI*60*t)|0.2*sin(2*PI*900*t)|0.2*sin(2*PI*1200*t)" 48000 1) \
  -channel_layout 5.1 -c:a pcm_s16le s16_51_48k.wav
for f in 1000:1k 15000:15k; do
  ff $(src "0.5*sin(2*PI*${f%:*}*t)" 48000 3) -c:a pcm_s16le "sine${f#*:}_48k.wav"
  sox "sine${f#*:}_48k.wav" -r 44100 "sine${f#*:}_sox.wav"
done
