#!/usr/bin/env bash
# make-fixtures.sh OUT: raw MPEG-4 video streams made by ffmpeg (-f m4v),
# each with NAME.packets, ffprobe's packets (pts, size, position, MD5 per
# line):
#   pal.m4v     720x576 with 12:11 pixels at 25 frames a second
#   ntsc.m4v    352x240 at 30000/1001 frames a second
#   tiny.m4v    64x48 frames small enough for several VOPs in the first
#               1024 bytes
# tools: ffmpeg ffprobe
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
ff -f lavfi -i testsrc=size=720x576:rate=25 -t 1 -vf setsar=12/11 -c:v mpeg4 -g 10 -f m4v pal.m4v
ff -f lavfi -i testsrc=size=352x240:rate=30000/1001 -t 1 -c:v mpeg4 -g 10 -f m4v ntsc.m4v
ff -f lavfi -i color=c=gray:size=64x48:rate=25 -t 1 -c:v mpeg4 -q:v 31 -g 100 -f m4v tiny.m4v
for f in *.m4v; do
  ffprobe -v error -show_packets -show_data_hash md5 -of csv=p=0 \
    -show_entries packet=pts_time,size,pos,data_hash -i "$f" > "${f%.*}.packets"
done
