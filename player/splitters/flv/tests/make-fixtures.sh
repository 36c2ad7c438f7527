#!/usr/bin/env bash
# make-fixtures.sh OUT: Flash Video files made by ffmpeg's flv muxer, with
# NAME.packets (ffprobe's packets: stream index, pts in seconds, size,
# flags, MD5 per line) and NAME.streams (index, codec name, codec type):
#   flv1_mp3.flv     Sorenson H.263 176x144, key frame every 10, and MP3
#                    44.1 kHz stereo; metadata
#   flv1_nelly.flv   Sorenson 320x240 and Nellymoser 22.05 kHz mono
#   nelly8k.flv      Nellymoser at 8 kHz mono only (its own sound format)
#   adpcm.flv        Sorenson and Shockwave ADPCM 22.05 kHz stereo
#   pcm_u8.flv       Sorenson and 8-bit PCM 11.025 kHz mono
#   pcm_s16be.flv    16-bit PCM (sound format 0) 44.1 kHz stereo only
#   h264_mp3.flv     H.264 and MP3 (H.264 gets no pin)
#   h264_aac.flv     H.264 and AAC (no pin at all)
#   noflags.flv      flv1_mp3.flv without metadata, its header's audio and
#                    video flags cleared
#   long.flv         Sorenson 20 s, key frame every 25, MP3: the seek
#                    estimate and the duration's last 64 KiB
#   gst_h264_mp3.flv H.264 and MP3 from GStreamer's flvmux (whole-graph
#                    damage)
# tools: ffmpeg ffprobe python3 gst-launch-1.0
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video="-f lavfi -i testsrc=size=176x144:rate=25"
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1"; }

ff $video $(tone 44100) -t 2 -ac 2 -c:v flv -g 10 -c:a libmp3lame -b:a 96k flv1_mp3.flv
ff -f lavfi -i testsrc=size=320x240:rate=25 $(tone 22050) -t 2 -ac 1 -c:v flv -g 10 -c:a nellymoser flv1_nelly.flv
ff $(tone 8000) -t 2 -ac 1 -c:a nellymoser nelly8k.flv
ff $video $(tone 22050) -t 2 -ac 2 -c:v flv -g 10 -c:a adpcm_swf adpcm.flv
ff $video $(tone 11025) -t 2 -ac 1 -c:v flv -g 10 -c:a pcm_u8 pcm_u8.flv
ff $(tone 44100) -t 2 -ac 2 -c:a pcm_s16be pcm_s16be.flv
ff $video $(tone 44100) -t 2 -ac 2 -c:v libx264 -pix_fmt yuv420p -g 10 -c:a libmp3lame h264_mp3.flv
ff $video $(tone 44100) -t 2 -ac 2 -c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac h264_aac.flv
ff -i flv1_mp3.flv -c copy -flvflags no_metadata noflags.flv
python3 - <<'PY'
data = bytearray(open('noflags.flv', 'rb').read())
assert data[:3] == b'FLV' and data[4] == 5
data[4] = 0
open('noflags.flv', 'wb').write(data)
PY
ff $video $(tone 44100) -t 20 -ac 2 -c:v flv -g 25 -c:a libmp3lame -b:a 64k long.flv

for f in *.flv; do
  name=${f%.*}
  # Side data comes as extra fields: only the five fields asked for are kept.
  ffprobe -v error -show_packets -show_data_hash md5 -of csv=p=0 \
    -show_entries packet=stream_index,pts_time,size,flags,data_hash -i "$f" |
    awk -F, '{ line = line $0 } /MD5:/ { n = split(line, p, ","); print p[1] "," p[2] "," p[3] "," p[4] "," p[n]; line = "" }' \
    > "$name.packets"
  ffprobe -v error -show_streams -of csv=p=0 -show_entries stream=index,codec_name,codec_type -i "$f" |
    cut -d, -f1-3 > "$name.streams"
  [ -s "$name.packets" ] || { echo "ffprobe read no packets of $f" >&2; exit 1; }
done
gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,format=I420,width=176,height=144,framerate=25/1 ! \
  x264enc ! h264parse ! flvmux name=mux ! filesink location=gst_h264_mp3.flv \
  audiotestsrc num-buffers=86 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! \
  lamemp3enc ! mpegaudioparse ! mux. > /dev/null
