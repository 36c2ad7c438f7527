#!/usr/bin/env bash
# make-fixtures.sh OUT: MPEG program, transport, PES and PVA streams made by
# ffmpeg (and rewritten by mpeg_variants.py), each checked by ffprobe and
# the transport streams by tsinfo; for each NAME:
#   NAME.packets    ffprobe's packets: stream index, pts in seconds, size,
#                   flags, MD5 per line, in ffprobe's order
#   NAME.streams    ffprobe's streams: index, codec name, codec type, id
#   NAME.N.md5      the MD5 of stream N's packets one after the other
#   NAME.N.frames   for AAC streams: MD5 of each raw frame (ADTS header
#                   removed), one a line
#   NAME.N.h264     for H.264 streams, and NAME.N.raw for DVD LPCM: the
#                   packets one after the other (cut by the sizes in
#                   NAME.packets)
# Files:
#   mpeg1.mpg   MPEG-1 program stream, MPEG-1 video and MP2
#   vcd.mpg     VCD program stream
#   svcd.mpg    SVCD program stream, MPEG-2 video and MP2
#   ac3.vob     DVD program stream, MPEG-2 video and AC-3 in private stream 1
#   dts.vob     the same with DTS
#   lpcm.vob    the same with DVD LPCM
#   two.vob     MPEG-2 video, AC-3 and MP2
#   mpeg2.ts    transport stream, MPEG-2 video and MP2
#   h264.ts     H.264 (with access unit delimiters) and ADTS AAC
#   avc.vob     H.264 without access unit delimiters, only 4-byte start codes
#   avcaud.vob  the same with delimiters
#   bd.m2ts    192-byte packets, MPEG-2 video and AC-3
#   programs.ts two programs: MPEG-2 video with MP2, and MPEG-2 video with AC-3
#   pes.mpg     the PES packets of svcd.mpg without pack headers
#   pva.pva     svcd.mpg as a PVA stream
#   aaccrc.mpg  aacsrc.adts (ADTS AAC, 2 s) in MPEG audio PES packets of a
#               program stream, every header given a CRC, the payloads cut
#               at every offset into the headers and inside frames
#               (mpeg_variants.py); aacsrc.frames: MD5 of each raw frame
#   aaclie.mpg  the same without CRCs, frame 20's header claiming 8191 bytes
#   x264.vob    H.264 as x264 writes it (3-byte start codes after the
#               parameter sets), no delimiters, no audio (ffmpeg)
#   x264ts.ts   the same with delimiters and AAC in a transport stream
#   gstts.ts    H.264 and MP3 from GStreamer's mpegtsmux (x264enc)
#   gstps.mpg   the same from GStreamer's mpegpsmux
#   mplex.mpg   MPEG-2 video and MP2 from mjpegtools (mpeg2enc, mplex)
#   short.mpg   MPEG-1 program stream of 3 s with larger pictures, whose
#               last video frame is a good part of the file
#   avcbound.pss H.264 whose second access unit never ends (19.7 MB without
#               a time or a delimiter; mpeg_variants.py)
#   ps2.pss     svcd.mpg with its MP2 packets made PS2 audio packets by the
#               test-only writer, with ps2.pss.payload and ps2.pss.units
#               (no Debian program writes PS2 streams; see mpeg_variants.py)
#   jump3.mpg, jump10.mpg  svcd.mpg with its times moved 3 and 10 seconds on from the middle
#   spumux.vob  DVD packs (720x576, 2 s) with three subpicture units in
#               substream 0x20, muxed by spumux: a small one at 0.22 s, one
#               of 8 KB (a checkerboard, many runs) spread over several
#               packs at 0.80 s, the small one again at 1.40 s
#   dvdsub.vob  the same units encoded again by ffmpeg's dvdsub encoder in
#               an ffmpeg program stream
#   dvdsub_ts.ts  the same in a transport stream
#
# MPEG audio files, each with NAME.packets and NAME.tags (ffprobe's format
# tags, key=value) and for ADTS NAME.frames (MD5 of each raw frame):
#   mp2.mp2       MP2 without tags
#   cbr.mp3       lame CBR with an ID3v2.3 tag (a comment over 128 bytes)
#                 and an ID3v1 tag
#   vbr.mp3       lame VBR with an ID3v2.4 tag (a comment over 128 bytes)
#   padded.mp3    vbr.mp3 without its tag, tagged by mid3v2 (ID3v2.4 with
#                 padding inside the tag), 2000 zero bytes after the tag
#   adts.aac      ADTS AAC with an ID3v2.4 tag
# tools: ffmpeg ffprobe python3 tsinfo mid3v2 spumux convert gst-launch-1.0 mpeg2enc mplex
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
# ffprobe's packets; side data (stream ids, skipped samples) comes as extra
# fields and lines: only the five fields asked for are kept.
packets() {
  ffprobe -v error -show_packets -show_data_hash md5 -of csv=p=0 \
    -show_entries packet=stream_index,pts_time,size,flags,data_hash -i "$1" |
    awk -F, '{ line = line $0 } /MD5:/ { n = split(line, f, ","); print f[1] "," f[2] "," f[3] "," f[4] "," f[n]; line = "" }'
}
src="-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2"
src2="-f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine=frequency=660:sample_rate=48000 -t 2 -ac 2"

ff $src -c:v mpeg1video -g 12 -c:a mp2 -f mpeg mpeg1.mpg
ff $src -c:v mpeg1video -g 12 -b:v 1150k -c:a mp2 -ar 44100 -b:a 224k -f vcd vcd.mpg
ff $src -c:v mpeg2video -g 12 -c:a mp2 -f svcd svcd.mpg
ff $src -c:v mpeg2video -g 12 -c:a ac3 -f vob ac3.vob
ff $src -c:v mpeg2video -g 12 -c:a dca -strict -2 -ac 2 -f vob dts.vob
ff $src -c:v mpeg2video -g 12 -c:a pcm_dvd -f vob lpcm.vob
ff $src -map 0:v -map 1:a -map 1:a -c:v mpeg2video -g 12 -c:a:0 ac3 -c:a:1 mp2 -f vob two.vob
ff $src -c:v mpeg2video -g 12 -c:a mp2 -f mpegts mpeg2.ts
# ffmpeg's transport streams always carry delimiters (h264.ts); its program
# streams only when the encoder writes them.
# These streams are rewritten with 4-byte start codes only and given one
# time a frame; x264.vob and x264ts.ts keep x264's own byte stream.
avc() {
  ff -f lavfi -i testsrc=size=176x144:rate=25 -t 2 -c:v libx264 -pix_fmt yuv420p -bf 0 -g 12 "$@" -f h264 avc3.es
  python3 "$here/mpeg_variants.py" annexb4 avc3.es avc4.es
}
avc && ff -i avc4.es -c copy -bsf:v setts=pts=N*3600:dts=N*3600 -f vob avc.vob
ff -i avc4.es -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 -c:v copy -bsf:v setts=pts=N*3600:dts=N*3600 \
  -c:a aac -f mpegts h264.ts
avc -x264-params aud=1 && ff -i avc4.es -c copy -bsf:v setts=pts=N*3600:dts=N*3600 -f vob avcaud.vob
rm avc3.es avc4.es
ff -f lavfi -i testsrc=size=176x144:rate=25 -t 2 -threads 1 -c:v libx264 -g 12 -bf 0 -f vob x264.vob
ff $src -threads 1 -c:v libx264 -g 12 -c:a aac -f mpegts x264ts.ts
gst() {
  gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,format=I420,width=176,height=144,framerate=25/1 ! \
    x264enc ! h264parse ! "$1" name=mux ! filesink location="$2" \
    audiotestsrc num-buffers=94 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! \
    lamemp3enc ! mpegaudioparse ! mux. > /dev/null
}
gst mpegtsmux gstts.ts
gst mpegpsmux gstps.mpg
ff -f lavfi -i testsrc=size=176x144:rate=25 -t 2 -f yuv4mpegpipe -pix_fmt yuv420p mplex.y4m
mpeg2enc -v 0 -f 3 -b 1000 -o mplex.m2v < mplex.y4m
ff -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 -c:a mp2 -b:a 192k mplex.mp2
mplex -v 0 -f 3 -o mplex.mpg mplex.m2v mplex.mp2
rm mplex.y4m mplex.m2v mplex.mp2
ff -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 3 -c:v mpeg1video -q:v 3 -c:a mp2 \
  -f mpeg short.mpg
ff $src -c:v mpeg2video -g 12 -c:a ac3 -mpegts_m2ts_mode 1 -f mpegts bd.m2ts
ff $src $src2 -map 0:v -map 1:a -map 2:v -map 3:a -c:v mpeg2video -g 12 -c:a:0 mp2 -c:a:1 ac3 \
  -program title=one:st=0:st=1 -program title=two:st=2:st=3 -f mpegts programs.ts
python3 "$here/mpeg_variants.py" pes svcd.mpg pes.mpg
python3 "$here/mpeg_variants.py" pva svcd.mpg pva.pva
python3 "$here/mpeg_variants.py" ps2 svcd.mpg ps2.pss
python3 "$here/mpeg_variants.py" avcbound - avcbound.pss
# Every PTS and DTS from the middle of svcd.mpg on moved 3 and 10 seconds.
python3 "$here/mpeg_variants.py" jump3 svcd.mpg jump3.mpg
python3 "$here/mpeg_variants.py" jump10 svcd.mpg jump10.mpg

# DVD subpictures: spumux's units, then ffmpeg's own encoding of them.
ff -f lavfi -i mandelbrot=size=720x576:rate=25 -t 2 -c:v mpeg2video -g 12 -bf 2 -b:v 5M -f dvd sub_base.vob
convert -size 720x576 xc:none +antialias -fill white -stroke black -strokewidth 4 -draw "rectangle 120,430 600,490" \
  -fill '#FFFF00' -stroke none -draw "rectangle 200,445 520,475" PNG32:sub_small.png
convert -size 600x200 pattern:checkerboard -threshold 50% -transparent black sub_check.png
convert -size 720x576 xc:none sub_check.png -geometry +60+300 -composite +antialias PNG32:sub_big.png
cat > sub.xml <<'XML'
<subpictures>
  <stream>
    <spu start="00:00:00.22" end="00:00:00.62" image="sub_small.png" />
    <spu start="00:00:00.80" end="00:00:01.20" image="sub_big.png" />
    <spu start="00:00:01.40" end="00:00:01.80" image="sub_small.png" />
  </stream>
</subpictures>
XML
spumux -s 0 sub.xml < sub_base.vob > spumux.vob 2> spumux.log || { cat spumux.log >&2; exit 1; }
palette=000000,ffffff,ffff00,0000ff,ff0000,00ff00,808080,404040,c0c0c0,800000,008000,000080,808000,800080,008080,ff00ff
for f in vob mpegts; do
  name=dvdsub.vob; [ $f = mpegts ] && name=dvdsub_ts.ts
  ff -palette "$palette" -canvas_size 720x576 -i spumux.vob -map 0:v -map 0:s -c:v copy -c:s dvdsub \
    -palette "$palette" -f $f $name
done
rm -f sub_base.vob sub_small.png sub_check.png sub_big.png sub.xml spumux.log

for f in *.ts; do
  tsinfo "$f" > "$f.tsinfo" 2>&1 || { echo "tsinfo refused $f" >&2; exit 1; }
done
# tsinfo reads 188-byte packets: the m2ts file without its 4-byte time codes.
python3 "$here/mpeg_variants.py" ts188 bd.m2ts - | tsinfo -stdin > bd.m2ts.tsinfo 2>&1 ||
  { echo "tsinfo refused bd.m2ts" >&2; exit 1; }
for f in *.mpg *.vob *.ts *.m2ts *.pva; do
  name=${f%.*}
  packets "$f" > "$name.packets"
  ffprobe -v error -show_streams -of csv=p=0 -show_entries stream=index,codec_name,codec_type,id -i "$f" |
    awk -F, 'NF >= 4 { print $1 "," $2 "," $3 "," $4 }' > "$name.streams"
  [ -s "$name.packets" ] || { echo "ffprobe read no packets of $f" >&2; exit 1; }
  while IFS=, read -r index codec type id; do
    ff -i "$f" -map "0:$index" -c copy -f md5 "$name.$index.md5"
    case $codec in
      aac) ff -i "$f" -map "0:$index" -c copy -bsf:a aac_adtstoasc -f framemd5 - |
             awk -F', *' '!/^#/ { print $6 }' > "$name.$index.frames" ;;
      h264) ff -i "$f" -map "0:$index" -c copy -f h264 "$name.$index.h264" ;;
      pcm_dvd) ff -i "$f" -map "0:$index" -c copy -f data "$name.$index.raw" ;;
    esac
  done < "$name.streams"
done

tone="-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -ac 2"
long=$(printf 'A comment long enough for a frame of more than 128 bytes, %.0s' 1 2 3)
meta=(-metadata title=Song -metadata artist=Someone -metadata copyright=Nobody -metadata "comment=$long" -metadata date=1999)
ff $tone -c:a mp2 -b:a 192k -f mp2 mp2.mp2
ff $tone -c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1 "${meta[@]}" cbr.mp3
ff $tone -c:a libmp3lame -q:a 4 -id3v2_version 4 "${meta[@]}" vbr.mp3
ff -i vbr.mp3 -c copy -map_metadata -1 -id3v2_version 0 untagged.mp3
mid3v2 -t Tune -a "Some One" -y 2001 -c "$long" untagged.mp3
python3 "$here/mpeg_variants.py" pad2000 untagged.mp3 padded.mp3
rm untagged.mp3
ff $tone -c:a aac -f adts -write_id3v2 1 "${meta[@]}" adts.aac
for f in mp2.mp2 cbr.mp3 vbr.mp3 padded.mp3 adts.aac; do
  name=${f%.*}
  packets "$f" > "$name.packets"
  ffprobe -v error -show_entries format_tags -of default=nw=1 -i "$f" > "$name.tags"
  [ -s "$name.packets" ] || { echo "ffprobe read no packets of $f" >&2; exit 1; }
done
ff -i adts.aac -c copy -bsf:a aac_adtstoasc -f framemd5 - | awk -F', *' '!/^#/ { print $6 }' > adts.frames

ff $tone -c:a aac -f adts aacsrc.adts
ff -i aacsrc.adts -c copy -bsf:a aac_adtstoasc -f framemd5 - | awk -F', *' '!/^#/ { print $6 }' > aacsrc.frames
python3 "$here/mpeg_variants.py" aaccrc aacsrc.adts aaccrc.mpg
python3 "$here/mpeg_variants.py" aaclie aacsrc.adts aaclie.mpg
