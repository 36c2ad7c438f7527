#!/usr/bin/env bash
# make-fixtures.sh OUT: AVI files made by ffmpeg, variants rewritten by
# avi_variants.py, and for each NAME.avi (or NAME.amv) NAME.packets, what
# ffprobe reads from it: stream index, pts in seconds, size, payload
# position, flags and MD5 per line, in ffprobe's order.
#   mpeg4_mp3     MPEG-4 (a key frame every 12) and MP3 CBR, with INFO tags
#   mpeg4_mp3vbr  MPEG-4 and MP3 VBR (one frame a chunk, block alignment 1152)
#   mjpeg_pcm     MJPEG and 16-bit PCM
#   raw_ac3       uncompressed 24-bit video and AC-3
#   noindex, absolute, opendml, superonly, text: mpeg4_mp3 rewritten
#   big           over 1 GiB: uncompressed video and PCM in an "AVI " and an
#                 "AVIX" form with OpenDML indexes
#   amv           ffmpeg's AMV muxer
#   gst_h264_mp3  H.264 and MP3 from GStreamer's avimux (whole-graph damage)
# tools: ffmpeg ffprobe python3 gst-launch-1.0
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video() { echo -f lavfi -i "testsrc=size=$1:rate=25"; }
tone() { echo -f lavfi -i "sine=frequency=440:sample_rate=$1"; }

ff $(video 160x120) $(tone 44100) -t 2 -c:v mpeg4 -g 12 -c:a libmp3lame -b:a 64k -metadata title="Test title" \
  -metadata artist="Test artist" -metadata copyright="Test copyright" -metadata subject="Test subject" mpeg4_mp3.avi
ff $(video 160x120) $(tone 44100) -t 2 -c:v mpeg4 -g 12 -c:a libmp3lame -q:a 4 mpeg4_mp3vbr.avi
ff $(video 160x120) $(tone 44100) -t 2 -c:v mjpeg -c:a pcm_s16le mjpeg_pcm.avi
ff $(video 64x48) $(tone 48000) -t 2 -c:v rawvideo -pix_fmt bgr24 -c:a ac3 raw_ac3.avi
for mode in noindex absolute opendml superonly text; do
  python3 "$here/avi_variants.py" "$mode" mpeg4_mp3.avi "$mode.avi"
done
# 48 s of 640x480 24-bit video passes 1 GiB, where ffmpeg starts an AVIX form.
ff $(video 640x480) $(tone 44100) -t 48 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le big.avi
ff $(video 160x128) $(tone 22050) -t 2 -c:v amv -pix_fmt yuvj420p -c:a adpcm_ima_amv -ac 1 -block_size 882 \
  -strict -1 -f amv amv.amv

gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,format=I420,width=160,height=120,framerate=25/1 ! \
  x264enc ! h264parse ! avimux name=mux ! filesink location=gst_h264_mp3.avi \
  audiotestsrc num-buffers=86 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! \
  lamemp3enc ! mpegaudioparse ! mux. > /dev/null

for f in *.avi *.amv; do
  ffprobe -v quiet -show_packets -show_data_hash md5 -of csv=p=0 \
    -show_entries packet=stream_index,pts_time,flags,size,pos,data_hash -i "$f" > "${f%.*}.packets"
done
