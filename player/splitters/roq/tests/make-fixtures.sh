#!/usr/bin/env bash
# make-fixtures.sh OUT: RoQ files made by ffmpeg's roq muxer (roqvideo and
# roq_dpcm), and what ffmpeg reads from each NAME.roq:
#   NAME.packets  ffprobe's packets: stream index, pts in seconds, size,
#                 position, flags and payload MD5 per line
#   NAME.yuv444   the decoded pictures as ffmpeg's decoder gives them (4:4:4,
#                 full range), frame after frame
#   NAME.pcm      the decoded sound, 16-bit little-endian, channels interleaved
#   mono, stereo  30 frames a second, 128x96, mono and stereo sound
#   rate25        25 frames a second (the rate is in the signature: refused)
# tools: ffmpeg ffprobe
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video() { echo -f lavfi -i "testsrc=size=128x96:rate=$1"; }
tone="-f lavfi -i sine=frequency=440:sample_rate=22050"

ff $(video 30) $tone -t 2 -c:v roqvideo -c:a roq_dpcm -ac 1 mono.roq
ff $(video 30) $tone -t 2 -c:v roqvideo -c:a roq_dpcm -ac 2 stereo.roq
ff $(video 25) -t 1 -c:v roqvideo -r 25 rate25.roq 2> /dev/null
for f in mono stereo; do
  ffprobe -v quiet -show_packets -show_data_hash md5 -of csv=p=0 \
    -show_entries packet=stream_index,pts_time,flags,size,pos,data_hash -i "$f.roq" > "$f.packets"
  ff -i "$f.roq" -map 0:v -f rawvideo -pix_fmt yuvj444p "$f.yuv444"
  ff -i "$f.roq" -map 0:a -f s16le -c:a pcm_s16le "$f.pcm"
done
