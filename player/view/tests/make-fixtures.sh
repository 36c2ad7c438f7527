#!/usr/bin/env bash
# make-fixtures.sh OUT: media files of the player view's tests, made by
# ffmpeg: 64x48 test pictures at 10 frames a second for 2 s, with a tone.
#   clip.avi   raw BGR24 video and 16-bit PCM
#   clip.mkv clip.ts   MPEG-2 video and MPEG audio layer II
#   clip.mp4   Motion JPEG video
#   clip.mov   Motion JPEG video and 16-bit PCM (read by the machine's parser)
#   clip.ogg   Theora video and Vorbis audio
#   clip.mp3 clip.wav  the tone alone
#   zero.avi (no bytes), text.avi (a line of text)
#   clip32.avi       the test pictures as raw 32-bit video, no sound
#   blackstart.avi   raw 32-bit test pictures, black for the first 0.5 s
#   blackstart.mp4   the same in Motion JPEG
#   black.avi        raw 32-bit, black throughout
#   *.bgr            ffmpeg's decode of clip.avi, clip32.avi, clip.mp4, blackstart.*
#   clip.mp4.gst.bgr GStreamer's decode of clip.mp4 (the machine's decoder under Wine):
#                    every frame as top-down BGR24 rows
# Subtitles over a dark blue 160x120 picture, 10 frames a second for 4 s, one
# line shown from 1.5 s to 2.5 s (cue.srt; cue.ass styles it); the MPEG-2
# video has a key frame every 1.2 s, so a seek decodes frames before its target:
#   subs-srt.mkv   MPEG-2 video with the line as an SRT track (mkvmerge)
#   subs-ass.mkv   MPEG-2 video with the line as an ASS track (ffmpeg)
#   subs-tx3g.mp4  MPEG-2 video with the line as a timed-text track (ffmpeg's mov_text)
#   beside.avi, beside.srt  raw 24-bit video, the line in a file of its name
# tools: ffmpeg mkvmerge gst-launch-1.0
set -euo pipefail
out=$1
mkdir -p "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video=(-f lavfi -i testsrc=size=64x48:rate=10 -t 2)
tone=(-f lavfi -i sine=frequency=440:sample_rate=22050 -t 2)

ff "${video[@]}" "${tone[@]}" -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 1 "$out/clip.avi"
ff "${video[@]}" "${tone[@]}" -c:v mpeg2video -c:a mp2 "$out/clip.mkv"
ff "${video[@]}" "${tone[@]}" -c:v mpeg2video -c:a mp2 "$out/clip.ts"
ff "${video[@]}" -c:v mjpeg "$out/clip.mp4"
ff "${video[@]}" "${tone[@]}" -c:v mjpeg -c:a pcm_s16le -ac 1 "$out/clip.mov"
ff "${video[@]}" "${tone[@]}" -c:v libtheora -c:a libvorbis "$out/clip.ogg"
ff "${tone[@]}" -c:a libmp3lame "$out/clip.mp3"
ff "${tone[@]}" -c:a pcm_s16le "$out/clip.wav"
: > "$out/zero.avi"
echo "this is not a video" > "$out/text.avi"

ff "${video[@]}" -c:v rawvideo -pix_fmt bgra "$out/clip32.avi"
ff "${video[@]}" -vf "drawbox=color=black:t=fill:enable='lt(t,0.5)'" -c:v rawvideo -pix_fmt bgra "$out/blackstart.avi"
ff -f lavfi -i color=black:size=64x48:rate=10 -t 1 -c:v rawvideo -pix_fmt bgra "$out/black.avi"
ff "${video[@]}" -vf "drawbox=color=black:t=fill:enable='lt(t,0.5)'" -c:v mjpeg "$out/blackstart.mp4"
for f in clip.avi clip32.avi clip.mp4 blackstart.avi blackstart.mp4; do
  ff -i "$out/$f" -f rawvideo -pix_fmt bgr24 "$out/$f.bgr"
done
# Under Wine the MP4 is read and decoded by the machine's GStreamer, whose
# JPEG decoder gives other pixels than ffmpeg and djpeg for this 4:4:4 stream
# (a mean difference of about 30): its own frames are the reference for what
# that graph's renderer holds.
gst-launch-1.0 -q filesrc location="$out/clip.mp4" ! qtdemux ! jpegdec ! videoconvert \
  ! video/x-raw,format=BGR ! filesink location="$out/clip.mp4.gst.bgr"

cat > "$out/cue.srt" <<'SRT'
1
00:00:01,500 --> 00:00:02,500
SUBTITLE LINE

SRT
cat > "$out/cue.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 160
PlayResY: 120

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,16,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,5,5,8,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:01.50,0:00:02.50,Default,,0,0,0,,SUBTITLE LINE
ASS
dark=(-f lavfi -t 4 -i color=c=0x102040:size=160x120:rate=10)
ff "${dark[@]}" -c:v mpeg2video -q:v 2 "$out/subs-video.mkv"
mkvmerge -q -o "$out/subs-srt.mkv" "$out/subs-video.mkv" "$out/cue.srt"
rm -f "$out/subs-video.mkv"
ff "${dark[@]}" -i "$out/cue.ass" -map 0:v -map 1 -c:v mpeg2video -q:v 2 -c:s ass "$out/subs-ass.mkv"
ff "${dark[@]}" -i "$out/cue.srt" -map 0:v -map 1 -c:v mpeg2video -q:v 2 -c:s mov_text "$out/subs-tx3g.mp4"
ff "${dark[@]}" -c:v rawvideo -pix_fmt bgr24 "$out/beside.avi"
cp "$out/cue.srt" "$out/beside.srt"
