#!/usr/bin/env bash
# make-fixtures.sh OUT: media files of the graph builder's tests, made by
# ffmpeg, one per container the source choice must tell apart:
#   clip.avi   raw BGR24 video and 16-bit PCM, 64x48, 1 s (Wine's own
#              filters read, decode and render it)
#   clip.mkv clip.mp4 clip.ts clip.ogg clip.flv   short video or audio
#   clip.mp3   MP3 audio with an ID3v2 tag, as ffmpeg writes it by default
#   noid3.mp3  MP3 audio starting with a frame header
# tools: ffmpeg
set -euo pipefail
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null || { echo "make-fixtures: ffmpeg is missing" >&2; exit 1; }
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video=(-f lavfi -i testsrc=size=64x48:rate=10 -t 1)
tone=(-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1)

ff "${video[@]}" "${tone[@]}" -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 1 "$out/clip.avi"
ff "${video[@]}" "${tone[@]}" -c:v mpeg4 -c:a mp2 -ar 16000 "$out/clip.mkv"
ff "${video[@]}" "${tone[@]}" -c:v mpeg4 -c:a aac "$out/clip.mp4"
ff "${video[@]}" "${tone[@]}" -c:v mpeg2video -c:a mp2 -ar 16000 "$out/clip.ts"
ff "${video[@]}" "${tone[@]}" -c:v libtheora -c:a libvorbis "$out/clip.ogg"
ff "${video[@]}" "${tone[@]}" -c:v flv -c:a libmp3lame -ar 11025 "$out/clip.flv"
ff "${tone[@]}" -c:a libmp3lame "$out/clip.mp3"
ff "${tone[@]}" -c:a libmp3lame -id3v2_version 0 -write_xing 0 "$out/noid3.mp3"
