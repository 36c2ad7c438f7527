#!/usr/bin/env bash
# make-fixtures.sh OUT: streams for the small sources, made by ffmpeg.
#   udp.ts   an MPEG-2 transport stream (MPEG-2 video, MPEG audio), about
#            1.3 MB: what the test sender streams to the UDP reader
# tools: ffmpeg
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

ff -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 \
  -c:v mpeg2video -b:v 2M -c:a mp2 -b:a 192k -f mpegts udp.ts
