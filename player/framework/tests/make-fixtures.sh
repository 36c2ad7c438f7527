#!/usr/bin/env bash
# make-fixtures.sh OUT: fixtures of the media filter framework tests.
#   attached.ttf  a TrueType font, as a media file would carry one (from
#                 Debian's fonts-dejavu-core)
#   streams/      MPEG program and transport streams and elementary video
#                 and audio streams made by ffmpeg (libx264 for H.264), each
#                 with what ffprobe reads from it: NAME.streams (key=value
#                 lines of -show_streams, one [STREAM] block per stream) and
#                 NAME.packets (stream index, pts, dts, duration, size per
#                 line, in the time base of NAME.streams)
# tools: ffmpeg ffprobe
# inputs: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
set -euo pipefail
out=$1
mkdir -p "$out"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$out/attached.ttf"

s=$out/streams
mkdir -p "$s"
ff() { ffmpeg -nostdin -loglevel fatal -y "$@"; }
video=(-f lavfi -i testsrc=size=352x288:rate=25 -t 1)
tone() { echo -f lavfi -i "sine=frequency=440:sample_rate=$1" -t 1; }

ff "${video[@]}" -c:v mpeg1video -b:v 1M -aspect 4:3 -f mpeg1video "$s/video.m1v"
ff -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 1 -c:v mpeg2video -b:v 4M -aspect 16:9 \
  -f mpeg2video "$s/video.m2v"
ff -f lavfi -i testsrc=size=640x360:rate=25 -t 1 -c:v libx264 -profile:v high -level 3.0 -pix_fmt yuv420p \
  -x264-params log-level=none -f h264 "$s/video.h264"
ff -f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -c:v libx264 -profile:v main -pix_fmt yuv420p \
  -x264-params log-level=none -f h264 "$s/video1080.h264"

ff $(tone 48000) -ac 2 -c:a mp2 -b:a 192k -f mp2 "$s/audio.mp2"
ff $(tone 44100) -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 "$s/audio.mp3"
ff $(tone 22050) -ac 1 -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 -f mp3 "$s/audio22.mp3"
ff $(tone 44100) -ac 2 -c:a aac -b:a 128k -f adts "$s/audio.aac"
ff $(tone 48000) -ac 2 -c:a ac3 -b:a 192k -f ac3 "$s/audio.ac3"
ff $(tone 48000) -ac 6 -c:a ac3 -b:a 448k -f ac3 "$s/audio51.ac3"
ff $(tone 48000) -ac 2 -c:a dca -strict -2 -f dts "$s/audio.dts"

ff "${video[@]}" $(tone 44100) -c:v mpeg1video -b:v 1M -c:a mp2 -b:a 128k -f mpeg "$s/program1.mpg"
ff -f lavfi -i testsrc=size=720x576:rate=25 -t 1 $(tone 48000) -c:v mpeg2video -b:v 4M -aspect 16:9 \
  -c:a ac3 -b:a 192k -f vob "$s/program2.vob"
ff -f lavfi -i testsrc=size=720x576:rate=25 -t 1 $(tone 48000) -c:v mpeg2video -b:v 4M -ac 2 \
  -c:a pcm_s16be -f vob "$s/lpcm.vob"
ff "${video[@]}" $(tone 48000) -c:v libx264 -pix_fmt yuv420p -x264-params log-level=none -c:a mp2 -b:a 128k \
  -f mpegts "$s/transport.ts"
ff "${video[@]}" $(tone 48000) -c:v libx264 -pix_fmt yuv420p -x264-params log-level=none -c:a mp2 -b:a 128k \
  -f mpegts -mpegts_m2ts_mode 1 "$s/transport.m2ts"

for f in "$s"/*; do
  case $f in *.streams | *.packets) continue ;; esac
  ffprobe -v error -show_streams -of default=nw=0 "$f" >"$f.streams"
  ffprobe -v error -show_packets -show_entries packet=stream_index,pts,dts,duration,size -of csv=p=0 "$f" >"$f.packets"
done
