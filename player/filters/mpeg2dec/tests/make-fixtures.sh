#!/usr/bin/env bash
# make-fixtures.sh OUT: MPEG-1 and MPEG-2 video elementary streams made by
# ffmpeg, each NAME.m1v / NAME.m2v with NAME.yuv, ffmpeg's own decoding of
# it (one thread, every picture once, yuv420p at the picture size):
#   m1_intra    MPEG-1, intra only, fine quantiser (escapes)
#   m1_ipb      MPEG-1, I, P and B pictures
#   m2_intra    MPEG-2, intra only, intra VLC table one, fine quantiser
#   m2_open     MPEG-2, short open GOPs, two B pictures
#   m2_closed   MPEG-2, closed GOPs, three B pictures
#   m2_lowdelay MPEG-2, I and P pictures only, low_delay set
#   m2_tff      720x576 interlaced, field prediction and field DCT, top field
#               first, alternate scan, intra VLC one, non-linear quantiser
#   m2_bff      720x576 interlaced, bottom field first, one B picture
#   m2_hd       1920x1080 (coded 1088), field coding
#   m2_switch   three parts at one quantiser in one sequence (352x288, not
#               progressive): the second with alternate scan, the third with
#               matrices of its own
#   m2_bskip    720x576 interlaced at ffmpeg's default rate, field
#               prediction and field DCT, two B pictures: skipped macroblocks
#               follow field-predicted ones in the B pictures
# Four of them made again straight into containers (every picture then has
# its time) and one copied into one, each NAME with NAME.yuv, ffmpeg's
# decoding of the container, and NAME.times, its pictures' times (seconds,
# one a line):
#   m1_ipb.mpg      m1_ipb in an MPEG-1 system stream
#   m2_open.vob     m2_open in an MPEG-2 program stream
#   m2_open.mkv     m2_open in Matroska as ffmpeg writes it: no private data,
#                   the sequence header only in the stream
#   m2_tff.dvd.vob  m2_tff in DVD packs
#   m2_bskip.ts     m2_bskip copied into a transport stream
# DVD subpictures, each NAME.vob (720x576, 2 s, DVD packs) with NAME.vob.yuv,
# ffmpeg's decoding with its own decoding of the subpicture laid over it
# through the palette in subpicture.palette (16 RGB colours), and
# NAME.vob.times:
#   spumux      spumux's unit from sub.png (a white box with a black border
#               and a yellow box inside; no antialiasing, so four colours),
#               from 0.22 s to 1.22 s after the video's first picture
#   dvdsub      the same unit encoded again by ffmpeg's dvdsub encoder
# tools: ffmpeg spumux convert
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
cif="-f lavfi -i testsrc=size=352x288:rate=25"
sd="-f lavfi -i mandelbrot=size=720x576:rate=25"

ff $cif -t 0.4 -c:v mpeg1video -g 1 -qscale:v 2 -f mpeg1video m1_intra.m1v
ff $cif -t 0.8 -c:v mpeg1video -g 12 -bf 2 -qscale:v 3 -f mpeg1video m1_ipb.m1v
ff $cif -t 0.4 -c:v mpeg2video -g 1 -intra_vlc 1 -qscale:v 2 -f mpeg2video m2_intra.m2v
ff $cif -t 1 -c:v mpeg2video -g 6 -bf 2 -qscale:v 4 -f mpeg2video m2_open.m2v
ff $cif -t 1 -c:v mpeg2video -g 9 -bf 3 -flags +cgop -sc_threshold 1000000000 -b:v 800k -f mpeg2video m2_closed.m2v
ff $cif -t 0.6 -c:v mpeg2video -g 8 -bf 0 -flags +low_delay -qscale:v 3 -f mpeg2video m2_lowdelay.m2v
ff $sd -t 0.4 -c:v mpeg2video -g 6 -bf 2 -flags +ilme+ildct -top 1 -alternate_scan 1 -intra_vlc 1 \
  -non_linear_quant 1 -qmax 28 -b:v 6M -f mpeg2video m2_tff.m2v
ff $sd -t 0.4 -c:v mpeg2video -g 5 -bf 1 -flags +ilme+ildct -top 0 -qscale:v 5 -f mpeg2video m2_bff.m2v
ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 0.2 -c:v mpeg2video -g 4 -bf 2 -flags +ilme+ildct -b:v 20M \
  -f mpeg2video m2_hd.m2v
ff -f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -threads 1 -c:v mpeg2video -flags +ilme+ildct -bf 2 \
  -f mpeg2video m2_bskip.m2v
sw="-c:v mpeg2video -g 3 -bf 0 -qscale:v 4 -flags +ildct -f mpeg2video"
intra=$(for i in $(seq 0 63); do echo -n "$((8 + i * 37 % 50)),"; done)
inter=$(for i in $(seq 0 63); do echo -n "$((12 + i * 11 % 40)),"; done)
ff $cif -t 0.24 $sw switch_a.m2v
ff $cif -ss 0.24 -t 0.24 -alternate_scan 1 $sw switch_b.m2v
ff $cif -ss 0.48 -t 0.24 -intra_matrix "${intra%,}" -inter_matrix "${inter%,}" $sw switch_c.m2v
cat switch_a.m2v switch_b.m2v switch_c.m2v > m2_switch.m2v
rm switch_a.m2v switch_b.m2v switch_c.m2v
for f in *.m1v *.m2v; do
  ff -threads 1 -i "$f" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "${f%.*}.yuv"
done

# One encoding thread: the encoder's output (and with it the packets'
# layout in the container) otherwise changes with the machine's core count.
ff $cif -t 0.8 -threads 1 -c:v mpeg1video -g 12 -bf 2 -qscale:v 3 -f mpeg m1_ipb.mpg
ff $cif -t 1 -threads 1 -c:v mpeg2video -g 6 -bf 2 -qscale:v 4 -f vob m2_open.vob
ff $cif -t 1 -threads 1 -c:v mpeg2video -g 6 -bf 2 -qscale:v 4 -f matroska m2_open.mkv
ff $sd -t 0.4 -threads 1 -c:v mpeg2video -g 6 -bf 2 -flags +ilme+ildct -top 1 -alternate_scan 1 -intra_vlc 1 \
  -non_linear_quant 1 -qmax 28 -b:v 6M -f dvd m2_tff.dvd.vob
ff -fflags +genpts -i m2_bskip.m2v -c copy -f mpegts m2_bskip.ts
# The times of ffmpeg's own decoding (ffprobe leaves the first one out).
times() {
  ffmpeg -nostdin -threads 1 -copyts -i "$1" -map 0:v -fps_mode passthrough -vf showinfo -f null - 2>&1 |
    sed -n 's/.*pts_time:\([0-9.]*\).*/\1/p' > "$1.times"
}
for f in m1_ipb.mpg m2_open.vob m2_open.mkv m2_tff.dvd.vob m2_bskip.ts; do
  ff -threads 1 -i "$f" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$f.yuv"
  times "$f"
done


palette=000000,ffffff,ffff00,0000ff,ff0000,00ff00,808080,404040,c0c0c0,800000,008000,000080,808000,800080,008080,ff00ff
echo "$palette" > subpicture.palette
ff $sd -t 2 -threads 1 -c:v mpeg2video -g 12 -bf 2 -b:v 5M -f dvd sub_base.vob
convert -size 720x576 xc:none +antialias -fill white -stroke black -strokewidth 4 -draw "rectangle 120,430 600,490" \
  -fill '#FFFF00' -stroke none -draw "rectangle 200,445 520,475" PNG32:sub.png
cat > sub.xml <<'XML'
<subpictures>
  <stream>
    <spu start="00:00:00.22" end="00:00:01.22" image="sub.png" />
  </stream>
</subpictures>
XML
spumux -s 0 sub.xml < sub_base.vob > spumux.vob 2> spumux.log || { cat spumux.log >&2; exit 1; }
ff -palette "$palette" -canvas_size 720x576 -i spumux.vob -map 0:v -map 0:s -c:v copy -c:s dvdsub -palette "$palette" \
  -f dvd dvdsub.vob
# The subpicture read as a second input (raw times on both): ffmpeg then
# lays it over from its own time rather than from where it lies in the file
# (spumux muxes the unit two pictures after its time).
for f in spumux dvdsub; do
  ff -threads 1 -copyts -i $f.vob -palette "$palette" -i $f.vob -filter_complex "[0:v][1:s]overlay" \
    -fps_mode passthrough -f rawvideo -pix_fmt yuv420p $f.vob.yuv
  times $f.vob
done
rm -f sub.xml sub.png spumux.log sub_base.vob
