#!/usr/bin/env bash
# make-fixtures.sh OUT: Matroska files made by ffmpeg and mkvmerge, each with
# what ffprobe reads from it (NAME.packets: stream index, pts in seconds, size,
# key flag and payload MD5 per line, in ffprobe's order) and what mkvinfo
# reads: NAME.clusters and NAME.cues (the Cluster times and the CuePoint
# times in ms, a line each) and NAME.start (the first Cluster's time), for
# the splitter tests:
#   h264_aac       H.264 with B-frames and AAC LC (ffmpeg, cues)
#   mpeg2_ac3      MPEG-2 video and AC-3 (ffmpeg, then mkvmerge)
#   mpeg2_noprivate the same as ffmpeg writes it: MPEG-2 video without
#                  CodecPrivate (the sequence header only in the stream)
#   gst_h264_vorbis H.264 and Vorbis from GStreamer's matroskamux, whose
#                  strings are padded with a zero byte (DocType, codec IDs)
#   vfw_mp3        MPEG-4 part 2 in VfW mode and MP3 (mkvmerge from AVI)
#   vorbis_xiph    Vorbis, Xiph lacing      ac3_fixed   AC-3, fixed lacing
#   mp3_ebml       MP3 (and VfW video), EBML lacing
#   flac, pcm, dts audio alone (ffmpeg)     aac_sbr    HE-AAC (mkvmerge)
#   subs           H.264 with SRT and ASS subtitles, a TrueType attachment
#                  and nested chapters (mkvmerge)
#   zlib, stripped zlib compression of both tracks; MPEG-4 headers stripped
#   nocues         MPEG-4 and MP3 without cues (mkvmerge --no-cues)
#   live           written to a pipe: unknown segment and cluster sizes
#   vobsub         VobSub subpictures, zlib-compressed (mkvmerge from the
#                  .idx/.sub pair mkvextract writes of ffmpeg's dvdsub
#                  encoding of spumux's units); vobsub.private: the
#                  index's size and palette lines, the track's CodecPrivate
# tools: ffmpeg ffprobe mkvmerge mkvinfo mkvextract spumux convert gst-launch-1.0
# inputs: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video=(-f lavfi -i testsrc=size=160x120:rate=25)
tone() { echo -f lavfi -i "sine=frequency=440:sample_rate=$1"; }

ff "${video[@]}" $(tone 44100) -t 2 -c:v libx264 -g 12 -bf 2 -c:a aac -b:a 64k h264_aac.mkv
ff "${video[@]}" $(tone 48000) -t 2 -c:v mpeg2video -g 12 -c:a ac3 work_mpeg2_ac3.mkv
mkvmerge -q -o mpeg2_ac3.mkv work_mpeg2_ac3.mkv  # with the sequence header as private data
cp work_mpeg2_ac3.mkv mpeg2_noprivate.mkv
gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,format=I420,width=160,height=120,framerate=25/1 ! \
  x264enc ! h264parse ! matroskamux name=mux ! filesink location=gst_h264_vorbis.mkv \
  audiotestsrc num-buffers=40 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! vorbisenc ! mux. > /dev/null
ff "${video[@]}" $(tone 44100) -t 2 -c:v mpeg4 -g 12 -c:a libmp3lame work_mpeg4_mp3.avi
mkvmerge -q -o vfw_mp3.mkv work_mpeg4_mp3.avi
mkvmerge -q -o mp3_ebml.mkv --engage lacing_ebml work_mpeg4_mp3.avi
mkvmerge -q -o nocues.mkv --no-cues work_mpeg4_mp3.avi
ff $(tone 44100) -t 2 -c:a libvorbis work_vorbis.ogg
mkvmerge -q -o vorbis_xiph.mkv --engage lacing_xiph work_vorbis.ogg
ff -i work_mpeg2_ac3.mkv -map 0:a -c copy work.ac3
mkvmerge -q -o ac3_fixed.mkv work.ac3
ff $(tone 44100) -t 2 -c:a flac flac.mkv
ff $(tone 44100) -t 2 -c:a pcm_s16le pcm.mkv
ff $(tone 48000) -t 2 -c:a dca -strict -2 dts.mkv
ff $(tone 22050) -t 2 -c:a aac -b:a 32k work_lc.m4a
mkvmerge -q -o aac_sbr.mkv --aac-is-sbr 0:1 work_lc.m4a

cat > work.srt <<'SRT'
1
00:00:00,200 --> 00:00:00,900
First line

2
00:00:01,000 --> 00:00:01,700
Second line
SRT
cat > work.ass <<'ASS'
[Script Info]
ScriptType: v4.00+

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.30,0:00:01.20,Default,,0,0,0,,Styled line
ASS
cat > work_chapters.xml <<'XML'
<?xml version="1.0"?>
<Chapters>
  <EditionEntry>
    <ChapterAtom>
      <ChapterUID>101</ChapterUID>
      <ChapterTimeStart>00:00:00.000</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Opening</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
      <ChapterAtom>
        <ChapterUID>102</ChapterUID>
        <ChapterTimeStart>00:00:00.500</ChapterTimeStart>
        <ChapterDisplay><ChapterString>Inner</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
      </ChapterAtom>
    </ChapterAtom>
    <ChapterAtom>
      <ChapterUID>103</ChapterUID>
      <ChapterTimeStart>00:00:01.000</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Second</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
    </ChapterAtom>
  </EditionEntry>
</Chapters>
XML
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$font" ] || { echo "make-fixtures: $font is missing" >&2; exit 1; }
cp "$font" attached.ttf
mkvmerge -q -o subs.mkv --title "Subtitled" h264_aac.mkv --language 0:ger --track-name 0:Deutsch work.srt \
  work.ass --attachment-mime-type application/x-truetype-font --attach-file attached.ttf \
  --chapters work_chapters.xml
mkvmerge -q -o zlib.mkv --compression 0:zlib --compression 1:zlib work_mpeg4_mp3.avi
mkvmerge -q -o stripped.mkv --compression 0:mpeg4_p2 work_mpeg4_mp3.avi
ff "${video[@]}" $(tone 44100) -t 2 -c:v mpeg4 -g 12 -c:a libmp3lame -f matroska - > live.mkv

# VobSub: two different subpictures, so that the units differ.
ff -f lavfi -i color=black:size=720x576:rate=25 -t 2 -c:v mpeg2video -f dvd work_base.vob
convert -size 720x576 xc:none +antialias -fill white -stroke black -strokewidth 4 -draw "rectangle 120,430 600,490" \
  -fill '#FFFF00' -stroke none -draw "rectangle 200,445 520,475" PNG32:work_small.png
convert -size 600x200 pattern:checkerboard -threshold 50% -transparent black work_check.png
convert -size 720x576 xc:none work_check.png -geometry +60+300 -composite +antialias PNG32:work_big.png
cat > work_sub.xml <<'XML'
<subpictures>
  <stream>
    <spu start="00:00:00.24" end="00:00:00.64" image="work_small.png" />
    <spu start="00:00:01.00" end="00:00:01.60" image="work_big.png" />
  </stream>
</subpictures>
XML
spumux -s 0 work_sub.xml < work_base.vob > work_spumux.vob 2> work_spumux.log || { cat work_spumux.log >&2; exit 1; }
palette=000000,ffffff,ffff00,0000ff,ff0000,00ff00,808080,404040,c0c0c0,800000,008000,000080,808000,800080,008080,ff00ff
ff -palette "$palette" -canvas_size 720x576 -i work_spumux.vob -map 0:s -c:s dvdsub -palette "$palette" work_dvdsub.mkv
mkvextract work_dvdsub.mkv tracks 0:work_vobsub.idx > /dev/null
[ -s work_vobsub.idx ] && [ -s work_vobsub.sub ] || { echo "make-fixtures: mkvextract wrote no .idx/.sub" >&2; exit 1; }
mkvmerge -q -o vobsub.mkv work_vobsub.idx
# mkvmerge keeps the index's size and palette lines as the CodecPrivate.
grep -E '^(size|palette):' work_vobsub.idx > vobsub.private

ms() { awk '{ printf "%d\n", ($1 * 3600 + $2 * 60 + $3) * 1000 + 0.5 }'; }
for f in *.mkv; do
  mkvinfo -v -v "$f" > work.info
  sed -n 's/.*Cluster timestamp: \([0-9]*\):\([0-9]*\):\([0-9.]*\).*/\1 \2 \3/p' work.info | ms > "${f%.mkv}.clusters"
  sed -n 's/.*Cue time: \([0-9]*\):\([0-9]*\):\([0-9.]*\).*/\1 \2 \3/p' work.info | ms > "${f%.mkv}.cues"
  # The first Cluster's time (samples are delivered relative to it).
  head -1 "${f%.mkv}.clusters" > "${f%.mkv}.start"
  ffprobe -v quiet -show_packets -show_data_hash md5 -of csv=p=0 \
    -show_entries packet=stream_index,pts_time,flags,size,data_hash -i "$f" |
    awk '/^,/ { line = line $0; next } { if (line != "") print line; line = $0 } END { if (line != "") print line }' \
      > "${f%.mkv}.packets"  # side data printed on lines of their own joined back
done
rm -f work*
