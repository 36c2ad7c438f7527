#!/usr/bin/env bash
# make-fixtures.sh OUT: Ogg files from oggenc, ffmpeg and ogmmerge, each
# checked by oggz-validate, and what independent readers see in them:
#   NAME.packets  ffprobe's packets: "stream,pts in seconds,size,md5"
#   NAME.oggz     oggz-dump's packets: "serial,granule position,size,md5"
#                 (granule -1 where the packet ends no page)
# Files:
#   oggenc.ogg    Vorbis from oggenc, 6 s stereo 44.1 kHz; title, two
#                 artists, language and three chapters (vorbiscomment; the
#                 second has no name, the fourth's time cannot be read)
#   ffmpeg.ogg    Vorbis from ffmpeg's libvorbis, 6 s mono 22.05 kHz
#   long.ogg      Vorbis from oggenc, 60 s, for seeking
#   ogm.ogm       ogmmerge: MPEG-4 video (key frame every 25), MP3 audio and
#                 a text stream, 20 s
#   mixed.ogg     ffmpeg: Theora video, FLAC and Vorbis audio
#   flac.ogg      ffmpeg: FLAC alone
# and from GStreamer's oggmux, for the whole-graph damage runs:
#   gst_theora_vorbis.ogg  Theora video and Vorbis sound
#   gst_opus.ogg, gst_speex.ogg  Opus, Speex (no pin: the splitter has no
#                 Opus or Speex stream kind)
# tools: ffmpeg ffprobe oggenc vorbiscomment ogmmerge oggz-validate oggz-dump python3 gst-launch-1.0
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

ff -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 6 -ac 2 tone.wav
oggenc -Q -q 2 -t "Ogg title" -c "ARTIST=First" -c "ARTIST=Second" -o oggenc.ogg tone.wav
vorbiscomment -a oggenc.ogg -t "LANGUAGE=ger" -t "CHAPTER01=00:00:01.000" -t "CHAPTER01NAME=Opening" \
  -t "CHAPTER02=00:00:03.500" -t "CHAPTER03=00:00:04.250" -t "CHAPTER03NAME=Last" -t "CHAPTER04=soon"
ff -f lavfi -i "sine=frequency=330:sample_rate=22050" -t 6 -ac 1 -c:a libvorbis -q:a 3 ffmpeg.ogg
ff -f lavfi -i "sine=frequency=550:sample_rate=44100" -t 60 -ac 2 long.wav
oggenc -Q -q 4 -o long.ogg long.wav

ff -f lavfi -i "testsrc=size=320x240:rate=25" -t 20 -c:v mpeg4 -g 25 -q:v 4 -vtag XVID video.avi
ff -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 20 -ac 2 -c:a libmp3lame -b:a 96k audio.mp3
printf '1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:13,000 --> 00:00:14,000\nWorld\n\n' > subs.srt
ogmmerge -q -o ogm.ogm video.avi audio.mp3 -c 'LANGUAGE=English' subs.srt

ff -f lavfi -i "testsrc=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 4 \
  -map 0:v -map 1:a -map 1:a -c:v libtheora -c:a:0 flac -c:a:1 libvorbis mixed.ogg
ff -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 2 -c:a flac flac.ogg

tone="audiotestsrc num-buffers=86 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! audioconvert"
gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,width=160,height=120,framerate=25/1 ! theoraenc ! \
  oggmux name=mux ! filesink location=gst_theora_vorbis.ogg $tone ! vorbisenc ! mux. > /dev/null
gst-launch-1.0 -q $tone ! audioresample ! opusenc ! oggmux ! filesink location=gst_opus.ogg > /dev/null
gst-launch-1.0 -q $tone ! audioresample ! speexenc ! oggmux ! filesink location=gst_speex.ogg > /dev/null

rm -f tone.wav long.wav video.avi audio.mp3 subs.srt
for f in oggenc.ogg ffmpeg.ogg long.ogg ogm.ogm mixed.ogg flac.ogg; do
  oggz-validate "$f"
  name=${f%.*}
  ffprobe -v quiet -show_packets -show_data_hash md5 -of json \
    -show_entries packet=stream_index,pts_time,size,data_hash "$f" > "$name.json"
  oggz-dump -x "$f" > "$name.dump"
  python3 "$here/ogg_probe.py" "$name.json" "$name.dump" "$name.packets" "$name.oggz"
  rm -f "$name.json" "$name.dump"
done
