#!/usr/bin/env bash
# make-fixtures.sh OUT: RealMedia files made by ffmpeg's rm muxer, and for
# each NAME.rm NAME.packets, what ffprobe reads from it: stream index, pts in
# seconds, size, payload position, flags and MD5 per line, in ffprobe's order.
#   rv10_ac3  RealVideo 1 at 176x144, 10 frames a second, a key frame every
#             10, and AC-3 stereo stored as "dnet"
#   rv20_ac3  the same with RealVideo 2 and a key frame every 5
#   rv20      RealVideo 2 alone at 320x240
# tools: ffmpeg ffprobe
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video() { echo -f lavfi -i "testsrc=size=$1:rate=10"; }
tone="-f lavfi -i sine=frequency=440:sample_rate=44100"

ff $(video 176x144) $tone -t 3 -c:v rv10 -g 10 -c:a ac3 -ac 2 -b:a 96k rv10_ac3.rm
ff $(video 176x144) $tone -t 3 -c:v rv20 -g 5 -c:a ac3 -ac 2 -b:a 96k rv20_ac3.rm
ff $(video 320x240) -t 2 -c:v rv20 -g 10 rv20.rm
for f in rv10_ac3 rv20_ac3 rv20; do
  ffprobe -v quiet -show_packets -show_data_hash md5 -of csv=p=0 \
    -show_entries packet=stream_index,pts_time,size,pos,flags,data_hash -i "$f.rm" > "$f.packets"
done
