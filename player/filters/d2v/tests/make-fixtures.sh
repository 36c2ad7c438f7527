#!/usr/bin/env bash
# make-fixtures.sh OUT: MPEG-2 video made by ffmpeg with a D2V project for
# each (no packaged tool writes D2V projects, so write_d2v.py writes them
# from ffprobe's packet positions and picture flags), and ffmpeg's own
# decoding as NAME.yuv (one thread, yuv420p):
#   prog        progressive 352x288, -g 12 -bf 2, elementary stream (.m2v)
#   tff         interlaced 720x576 top field first, field DCT and motion,
#               alternate scan, intra VLC table 1, non-linear quantiser,
#               9-bit intra DC, in a program stream (.mpg)
#   bff         interlaced 352x288 bottom field first, elementary stream
#   gop5        progressive, -g 5 -bf 0, elementary stream
#   gop15       progressive, -g 15 -bf 3, program stream
#   c422        4:2:2 interlaced, elementary stream
#   split       prog's stream cut into two files at an odd byte (split.d2v
#               lists split_a.m2v and split_b.m2v; reference prog.yuv)
# Each project's IDCT line is 1; the tests rewrite it to try the others.
# tools: ffmpeg ffprobe python3
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
src() { echo -f lavfi -i "testsrc2=size=$1:rate=25" -t "$2"; }
common=(-c:v mpeg2video -threads 1 -flags +cgop -sc_threshold 1000000000 -b:v 0 -qscale:v 4)
interlaced=(-flags +ilme+ildct+cgop -alternate_scan 1)

ff $(src 352x288 1.6) "${common[@]}" -g 12 -bf 2 -f mpeg2video prog.m2v
ff $(src 720x576 0.8) "${common[@]}" "${interlaced[@]}" -top 1 -intra_vlc 1 -non_linear_quant 1 -qmax 28 -dc 9 \
  -g 12 -bf 2 -f vob tff.mpg
ff $(src 352x288 1.2) "${common[@]}" "${interlaced[@]}" -top 0 -g 12 -bf 2 -f mpeg2video bff.m2v
ff $(src 352x288 1.2) "${common[@]}" -g 5 -bf 0 -f mpeg2video gop5.m2v
ff $(src 352x288 1.6) "${common[@]}" -g 15 -bf 3 -f vob gop15.mpg
ff $(src 352x288 1.0) "${common[@]}" "${interlaced[@]}" -top 1 -pix_fmt yuv422p -g 12 -bf 2 -f mpeg2video c422.m2v

for name in prog tff bff gop5 gop15 c422; do
  media=$name.m2v
  [ -f $media ] || media=$name.mpg
  ff -threads 1 -i "$media" -f rawvideo -pix_fmt yuv420p $name.yuv
  ffprobe -v error -select_streams v:0 -show_packets -show_entries packet=pos,flags -of csv=p=0 "$media" \
    >$name.packets
  ffprobe -v error -select_streams v:0 -show_frames \
    -show_entries frame=top_field_first,repeat_pict,interlaced_frame -of json "$media" >$name.frames
  stream_type=0
  [ "${media##*.}" = mpg ] && stream_type=1
  python3 "$here/write_d2v.py" $name.d2v $stream_type $name.packets $name.frames "$media"
done

# One stream over two files, cut at an odd byte inside the second GOP.
size=$(stat -c %s prog.m2v)
cut=$(( (size / 3) | 1 ))
head -c $cut prog.m2v >split_a.m2v
tail -c +$((cut + 1)) prog.m2v >split_b.m2v
python3 "$here/write_d2v.py" split.d2v 0 prog.packets prog.frames split_a.m2v split_b.m2v
