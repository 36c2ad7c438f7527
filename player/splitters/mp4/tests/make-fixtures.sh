#!/usr/bin/env bash
# make-fixtures.sh OUT: fixtures of the raw MPEG-4 video splitter and of the
# MP4 splitter.
#
# Raw MPEG-4 video streams made by ffmpeg (-f m4v), each with NAME.packets,
# ffprobe's packets (pts, size, position, MD5 per line):
#   pal.m4v     720x576 with 12:11 pixels at 25 frames a second
#   ntsc.m4v    352x240 at 30000/1001 frames a second
#   tiny.m4v    64x48 frames small enough for several VOPs in the first
#               1024 bytes
#
# MP4, 3GP and QuickTime files made by ffmpeg (tags by AtomicParsley), with
# NAME.packets (ffprobe's packets: stream, pts, dts and duration in the
# stream's time base, size, flags, MD5) and NAME.streams (index, codec,
# time base, language):
#   h264_aac.mp4   H.264 with B-frames (composition offsets) and AAC, with
#                  chapters, iTunes tags and a track number
#   mpeg4_mp3.mp4  MPEG-4 video and MP3 in MP4
#   h264_ac3.mp4   H.264 and AC-3
#   alac.m4a       ALAC
#   twos.mov, sowt.mov  big- and little-endian 16-bit PCM
#   ima4.mov       IMA ADPCM (a version 1 sound description)
#   pcm96k.mov     24-bit PCM at 96 kHz ("lpcm", a version 2 sound entry)
#   text.mp4       H.264 with a timed-text track (mov_text)
#   mp4v.3gp       MPEG-4 video and AAC in 3GP
#   pcm_long.mov   2 s of little-endian 16-bit PCM, a frame a sample
#   cmov.mov, stsdmore.mp4, big.mp4: rewritten by mp4_variants.py
# and by GStreamer's muxers:
#   gst_h264_aac.mp4  H.264 and AAC from mp4mux
#   gst_pcm.mov       H.264 and 16-bit PCM (a frame a sample) from qtmux
# tools: ffmpeg ffprobe python3 AtomicParsley gst-launch-1.0
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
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

video() { echo -f lavfi -i "testsrc=size=$1:rate=25"; }
tone() { echo -f lavfi -i "sine=frequency=440:sample_rate=$1"; }
cat > chapters.txt <<'TXT'
;FFMETADATA1
title=Song
artist=Band
album=Record
date=2001
genre=Rock
comment=A comment
[CHAPTER]
TIMEBASE=1/1000
START=0
END=1000
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=1000
END=2000
title=Ending
TXT
ff $(video 320x240) $(tone 44100) -i chapters.txt -map 0:v -map 1:a -map_metadata 2 -map_chapters 2 -t 2 \
  -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -c:a aac -b:a 64k tagged.mp4
AtomicParsley tagged.mp4 --tracknum 7/12 --encodingTool "Fixture tool" -o h264_aac.mp4 > /dev/null
rm tagged.mp4
ff $(video 176x144) $(tone 44100) -t 2 -c:v mpeg4 -g 10 -c:a libmp3lame -b:a 64k mpeg4_mp3.mp4
ff $(video 176x144) $(tone 48000) -t 2 -c:v libx264 -g 10 -c:a ac3 h264_ac3.mp4
ff $(tone 44100) -t 2 -c:a alac alac.m4a
# The PCM files are short: a packet a 4-byte sample.
ff $(tone 44100) -t 0.002 -ac 2 -c:a pcm_s16be twos.mov
ff $(tone 22050) -t 0.002 -c:a pcm_s16le sowt.mov
ff $(tone 44100) -t 0.2 -c:a adpcm_ima_qt ima4.mov
ff $(tone 96000) -t 1 -c:a pcm_s24be pcm96k.mov
ff $(tone 48000) -t 2 -ac 2 -c:a pcm_s16le pcm_long.mov
gst() {
  gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,format=I420,width=176,height=144,framerate=25/1 ! \
    x264enc ! h264parse ! "$1" name=mux ! filesink location="$2" \
    audiotestsrc num-buffers=86 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! \
    "${@:3}" ! mux. > /dev/null
}
gst mp4mux gst_h264_aac.mp4 voaacenc ! aacparse
gst qtmux gst_pcm.mov audio/x-raw,format=S16LE
cat > cues.srt <<'TXT'
1
00:00:00,200 --> 00:00:00,900
First line

2
00:00:01,000 --> 00:00:01,800
Zweite Zeile
mit Umbruch
TXT
ff $(video 320x240) -i cues.srt -t 2 -c:v libx264 -g 10 -c:s mov_text -metadata:s:s:0 language=deu text.mp4
ff $(video 176x144) $(tone 22050) -t 2 -c:v mpeg4 -g 10 -c:a aac -b:a 32k -ac 1 -f 3gp mp4v.3gp
ff $(video 160x120) $(tone 44100) -t 2 -c:v mpeg4 -g 10 -c:a aac -f mov qt.mov
python3 "$here/mp4_variants.py" cmov qt.mov cmov.mov
python3 "$here/mp4_variants.py" stsdmore h264_aac.mp4 stsdmore.mp4
ff $(video 160x120) $(tone 44100) -t 2 -c:v mpeg4 -g 10 -c:a aac -movflags +faststart small.mp4
python3 "$here/mp4_variants.py" big small.mp4 big.mp4
rm -f chapters.txt cues.srt small.mp4

# One line a packet: stream,pts,dts,duration,size,flags,MD5 (side data
# that ffprobe prints inside a record is left out). Edit lists are not
# applied: the times are the sample tables' own. NAME.shifts gives, a line
# a stream, "stream,shift": what ffprobe adds to the first packet's pts
# when it applies the edit list (stream time base).
for f in *.mp4 *.m4a *.mov *.3gp; do
  ffprobe -v error -ignore_editlist 1 -show_packets -show_data_hash md5 -of csv=p=0 \
    -show_entries packet=stream_index,pts,dts,duration,size,flags,data_hash -i "$f" |
    python3 -c '
import re, sys
text = sys.stdin.read()
for record in re.split(r"\n(?=\d+,)", text.strip()):
    fields = record.replace("\n", "").split(",")
    md5 = [x for x in fields if x.startswith("MD5:")][0]
    print(",".join(fields[:6] + [md5[4:]]))
' > "${f%.*}.packets"
  ffprobe -v error -show_streams -of csv=p=0 -show_entries stream=index,codec_name,time_base:stream_tags=language \
    -i "$f" > "${f%.*}.streams"
  firsts() { ffprobe -v error "$@" -show_packets -of csv=p=0 -show_entries packet=stream_index,pts -i "$f" |
    awk -F, '$2 != "N/A" && !seen[$1]++ { print $1 "," $2 }' | sort; }
  join -t, <(firsts) <(firsts -ignore_editlist 1) | awk -F, '{ print $1 "," $2 - $3 }' > "${f%.*}.shifts"
done
