#!/usr/bin/env bash
# make-fixtures.sh OUT: streams for the small sources, made by ffmpeg.
#   udp.ts   an MPEG-2 transport stream (MPEG-2 video, MPEG audio), about
#            320 KB, for the file readers
#   udp_cbr.ts  the same at a constant 4 Mbit/s (null packets fill the
#            rest), 1.5 s: what the test sender streams to the UDP reader
#            at that rate, as broadcast and IPTV streams come
#   track1.wav, track2.wav  CD audio tracks for the fake drive
# tools: ffmpeg
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

ff -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 \
  -c:v mpeg2video -b:v 2M -c:a mp2 -b:a 192k -f mpegts udp.ts
ff -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1.5 \
  -c:v mpeg2video -b:v 2M -c:a mp2 -b:a 192k -muxrate 4M -f mpegts udp_cbr.ts

# CD audio tracks for the fake drive: 44.1 kHz 16-bit stereo WAV files with
# plain 44-byte headers; 1.5 s and 0.8 s, neither a whole number of sectors.
ff -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.5 -ac 2 -c:a pcm_s16le -fflags +bitexact \
  -map_metadata -1 track1.wav
ff -f lavfi -i "aevalsrc=sin(1000*2*PI*t)|cos(300*2*PI*t):s=44100" -t 0.8 -c:a pcm_s16le -fflags +bitexact \
  -map_metadata -1 track2.wav

# Video CD tracks as RIFF "CDXA" files of raw Mode 2 Form 2 sectors (written
# by make_cdxa.py, no video CD authoring tool being at hand here):
#   vcd.dat      an MPEG-1 system stream (ffmpeg -target pal-vcd) after 5
#                sectors of zeros; sector 7 has a zero EDC, sector 9 a wrong one
#   svcd.dat     an MPEG-2 program stream (-target pal-svcd) from sector 0
#   avi.dat      an AVI file (its RIFF size + 8 is shorter than the sectors)
#   badpack.dat  a pack start code followed by a byte neither MPEG-1 nor -2
#   badriff.dat  the RIFF size disagrees with the data size
# tools: python3
ff -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 \
  -target pal-vcd vcd.mpg
ff -f lavfi -i testsrc=size=480x576:rate=25 -t 1 -target pal-svcd -an svcd.mpg
ff -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v rawvideo -pix_fmt bgr24 small.avi
printf '\0\0\1\272\0\0\0\0' > badpack.bin
python3 "$here/make_cdxa.py" vcd.dat vcd.mpg --lead 5 --zero-edc 7 --bad-edc 9
python3 "$here/make_cdxa.py" svcd.dat svcd.mpg
python3 "$here/make_cdxa.py" avi.dat small.avi
python3 "$here/make_cdxa.py" badpack.dat badpack.bin
python3 "$here/make_cdxa.py" badriff.dat svcd.mpg --riff-size-off

# A DVD title set: dvdauthor's VIDEO_TS folder of an ffmpeg-made PAL DVD
# stream (dvd/VIDEO_TS/VTS_01_0.IFO, VTS_01_1.VOB).
# tools: dvdauthor
ff -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 \
  -target pal-dvd -aspect 4:3 dvd.mpg
rm -rf dvd
VIDEO_FORMAT=PAL dvdauthor -o dvd -t dvd.mpg > /dev/null 2>&1
VIDEO_FORMAT=PAL dvdauthor -o dvd -T > /dev/null 2>&1

# FLIC animations from a test-only writer (no Debian tool writes FLI/FLC),
# each with every chunk kind of its flavour, and ffmpeg's decode of each as
# one MD5 a frame of its BGR24 pixels (anim.fli.framemd5, anim.flc.framemd5).
# tools: python3 ffmpeg
for kind in fli flc; do
  python3 "$here/write_flic.py" anim.$kind $kind
  ff -i anim.$kind -f framemd5 -pix_fmt bgr24 anim.$kind.framemd5
done

# Elementary AC-3 (448 kbit/s, 48 kHz), E-AC-3 and DTS streams, each with
# ffprobe's packets as "size=N|pos=N" lines (X.packets), and the AC-3 stream
# byte-swapped (swapped.ac3, 16-bit words little-endian).
# tools: ffprobe dd
for kind in ac3 eac3 dts; do
  opts=(-c:a "$kind")
  case $kind in
    ac3) opts+=(-b:a 448k) ;;
    eac3) opts+=(-b:a 192k) ;;
    dts) opts+=(-strict -2) ;;
  esac
  ff -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 "${opts[@]}" -f "$kind" raw.$kind
  ffprobe -v error -show_packets -show_entries packet=pos,size -of compact=p=0 raw.$kind > raw.$kind.packets
done
dd if=raw.ac3 of=swapped.ac3 conv=swab status=none

# Text subtitles: a SubRip file (an italic tag, a two-row entry), the ASS
# script ffmpeg makes of it, and a hand-written ASS script with two styles,
# layers, actors, margins, an effect and its events out of time order; each
# UTF-8 with a byte-order mark (without one the files are read in the
# system's character set). With ffmpeg's ASS packets of each (X.framemd5:
# time base, times, sizes and MD5s of "ReadOrder,Layer,Style,...,Text").
# tools: ffmpeg
printf '\xef\xbb\xbf1\r\n00:00:01,000 --> 00:00:02,000\r\nFirst line\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nSecond <i>line</i> caf\xc3\xa9\r\nand a second row\r\n\r\n3\r\n00:00:05,500 --> 00:00:07,250\r\nThird\r\n' \
  > lines.srt
ff -i lines.srt -f ass - | { printf '\xef\xbb\xbf'; cat; } > lines.ass
{ printf '\xef\xbb\xbf'; cat; } > events.ass <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 640
PlayResY: 480

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1
Style: Sign,Verdana,28,&H0000FFFF,&H000000FF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,1,1,8,30,40,25,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:04.00,0:00:06.00,Sign,Narrator,12,34,56,Banner;20,{\pos(320,40)}Later in time, first in the file
Dialogue: 2,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\b1}Bold{\b0} and plain\Nsecond row
Dialogue: 1,0:00:02.00,0:00:02.50,Sign,Anna,0,0,0,,Über straße ✓
ASS
for f in lines.srt lines.ass events.ass; do
  ff -i "$f" -map 0 -c:s ass -f framemd5 "$f.framemd5"
done
