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
# tools: ffmpeg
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

