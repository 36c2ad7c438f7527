#!/usr/bin/env bash
# make-fixtures.sh OUT: streams for the small sources, made by ffmpeg.
#   udp.ts   an MPEG-2 transport stream (MPEG-2 video, MPEG audio), about
#            320 KB: what the test sender streams to the UDP reader
#   track1.wav, track2.wav  CD audio tracks for the fake drive
# tools: ffmpeg
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

ff -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 \
  -c:v mpeg2video -b:v 2M -c:a mp2 -b:a 192k -f mpegts udp.ts

# CD audio tracks for the fake drive: 44.1 kHz 16-bit stereo WAV files with
# plain 44-byte headers; 1.5 s and 0.8 s, neither a whole number of sectors.
ff -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.5 -ac 2 -c:a pcm_s16le -fflags +bitexact \
  -map_metadata -1 track1.wav
ff -f lavfi -i "aevalsrc=sin(1000*2*PI*t)|cos(300*2*PI*t):s=44100" -t 0.8 -c:a pcm_s16le -fflags +bitexact \
  -map_metadata -1 track2.wav
