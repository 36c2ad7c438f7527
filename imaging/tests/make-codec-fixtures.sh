#!/usr/bin/env bash
# make-codec-fixtures.sh OUTDIR: pictures for the tests of the codecs over the
# codec libraries, made by independent tools (libjpeg-turbo's cjpeg, djpeg and
# jpegtran, ImageMagick, netpbm, libtiff's tools, OpenJPEG's opj_compress,
# jbigkit's pbmtojbg), each with the tool's own decode as the reference:
# NAME.rgb (8-bit RGB, top row first), NAME.gray (8-bit grey) or NAME.rgba.
# Called by make-fixtures.sh after photo.bmp exists.
# tools: cjpeg djpeg jpegtran wrjpgcom exiftool pnmtopng tiffcp tiffinfo opj_compress opj_decompress
# tools: pnmtopnm pamdepth pamtopam pbmtojbg jbgtopbm python3
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
cd "$out"

# ---- JPEG ----
convert photo.bmp ppm:photo.ppm
convert photo.bmp -colorspace gray pgm:photo.pgm
cjpeg -quality 90 photo.ppm > j_base.jpg
cjpeg -quality 85 -progressive photo.ppm > j_prog.jpg
cjpeg -quality 90 -sample 1x1 -optimize photo.ppm > j_444.jpg
cjpeg -quality 90 -restart 2 -arithmetic photo.ppm > j_arith.jpg
cjpeg -quality 90 photo.pgm > j_gray.jpg
for f in j_base j_prog j_444 j_arith; do djpeg -pnm "$f.jpg" | convert - -depth 8 "rgb:$f.rgb"; done
djpeg -pnm j_gray.jpg | convert - -depth 8 gray:j_gray.gray
for s in 2 4 8; do djpeg -scale "1/$s" -pnm j_base.jpg | convert - -depth 8 "rgb:j_base_s$s.rgb"; done
djpeg -scale 1/4 -pnm j_gray.jpg | convert - -depth 8 gray:j_gray_s4.gray
# Adobe CMYK (inverted values) and ImageMagick's RGB of it.
convert photo.bmp -resize 160x120 -colorspace CMYK -quality 92 j_cmyk.jpg
convert j_cmyk.jpg -colorspace sRGB -depth 8 rgb:j_cmyk.rgb
# 100 rows: the progress batches.
convert photo.bmp -resize '40x100!' ppm:- | cjpeg > j_100rows.jpg
# Lossless transforms: 4:2:0 pictures, one a whole number of iMCUs
# (64x48), one with a partial iMCU column (72x48), one smaller than one
# iMCU (12x12); with a comment and Exif so that marker copying shows.
convert photo.bmp -resize '64x48!' ppm:- | cjpeg -quality 90 | wrjpgcom -comment "lossless test" > t_64x48.jpg
exiftool -q -overwrite_original -Artist="Test Artist" -Orientation#=6 t_64x48.jpg
convert photo.bmp -resize '72x48!' ppm:- | cjpeg -quality 90 > t_72x48.jpg
convert photo.bmp -resize '12x12!' ppm:- | cjpeg -quality 90 > t_12x12.jpg
cjpeg -quality 80 -progressive -sample 2x1 photo.ppm > t_prog422.jpg
for f in t_64x48 t_72x48 t_12x12 t_prog422; do
  jpegtran -copy all -trim -flip horizontal "$f.jpg" > "$f.fh.jpg"
  jpegtran -copy all -trim -flip vertical "$f.jpg" > "$f.fv.jpg"
  for a in 90 180 270; do jpegtran -copy all -trim -rotate $a "$f.jpg" > "$f.r$a.jpg"; done
done

# ---- PNG: every colour type and depth, interlaced ones, a transparent RGB colour ----
# References: ImageMagick's decode (alpha off, 8 bits; 16-bit samples rounded,
# so those compare within 1), and RGBA for the alpha types.
P=(-define png:exclude-chunks=date,time)
convert src.png -depth 8 ppm:src8.ppm
convert src.png -monochrome "${P[@]}" -define png:color-type=0 -define png:bit-depth=1 p_g1.png
for d in 2 4 8 16; do
  convert src.png -colorspace gray -depth $d "${P[@]}" -define png:color-type=0 -define png:bit-depth=$d p_g$d.png
done
convert src.png -depth 8 "${P[@]}" -define png:color-type=2 p_rgb8.png
convert src.png -depth 16 "${P[@]}" -define png:color-type=2 p_rgb16.png
convert src.png -depth 8 "${P[@]}" -define png:color-type=2 -interlace PNG p_rgb8_i.png
convert src.png +dither -colors 2 -depth 8 ppm:- | pnmtopng > p_p1.png
convert src.png +dither -colors 4 -depth 8 ppm:- | pnmtopng > p_p2.png
convert src.png -depth 8 -colors 16 "${P[@]}" -define png:color-type=3 -define png:bit-depth=4 p_p4.png
convert src.png -depth 8 -colors 16 "${P[@]}" -define png:color-type=3 -define png:bit-depth=4 -interlace PNG p_p4_i.png
convert src.png -depth 8 -colors 16 "${P[@]}" -define png:color-type=3 -define png:bit-depth=8 p_p8_16.png
convert src.png -depth 8 -colors 200 "${P[@]}" -define png:color-type=3 -define png:bit-depth=8 p_p8.png
for d in 8 16; do
  convert src.png -depth $d -colorspace gray -alpha set -channel A -fx "i/w" +channel "${P[@]}" -define png:color-type=4 p_ga$d.png
  convert src.png -depth $d -alpha set -channel A -fx "j/h" +channel "${P[@]}" -define png:color-type=6 p_rgba$d.png
done
convert -seed 3 -size 64x48 plasma: -fill yellow -draw "circle 32,24 32,12" -depth 8 ppm:- |
  pnmtopng -transparent =rgb:ff/ff/00 > p_rgb8_trns.png
for f in p_g1 p_g2 p_g4 p_g8 p_g16 p_rgb8 p_rgb16 p_rgb8_i p_p1 p_p2 p_p4 p_p4_i p_p8_16 p_p8; do
  convert "$f.png" -alpha off -depth 8 "rgb:$f.rgb"
done
for f in p_ga8 p_ga16 p_rgba8 p_rgba16 p_rgb8_trns; do convert "$f.png" -depth 8 "rgba:$f.rgba"; done

# ---- TIFF: depths, photometrics, compressions, planes, tiles, pages, a fax page ----
convert src.png -monochrome -compress group4 tf_g4.tif
convert src.png -monochrome -depth 1 -compress none -define tiff:photometric=min-is-black tf_b1.tif
convert -size 1728x1078 xc:white -fill black -draw "rectangle 100,100 800,300" -draw "circle 1200,600 1200,900" \
  -monochrome -density 204x98 -units PixelsPerInch -compress fax tf_fax.tif
for d in 4 8 16; do convert src.png -colorspace gray -depth $d tf_gray$d.tif; done
convert src.png -depth 8 -colors 16 -type palette tf_pal4.tif
convert src.png -depth 8 -colors 100 -type palette tf_pal8.tif
python3 "$here/craft_tiff_palette.py" tf_pal_8bitmap.tif
convert src.png -depth 8 -compress lzw tf_rgb.tif
convert src.png -depth 8 -interlace plane tf_planar.tif
convert src.png -depth 16 tf_rgb16.tif
convert src.png -depth 8 -alpha set -channel A -fx "j/h" +channel tf_rgba.tif
convert tf_rgba.tif -interlace plane -define tiff:tile-geometry=16x16 tf_rgba_tiledplanar.tif
convert src.png -depth 8 -colorspace cmyk tf_cmyk.tif
tiffcp -c jpeg tf_rgb.tif tf_ycbcr.tif
tiffcp -t -w 16 -l 16 tf_rgb.tif tf_tiled.tif
# Floating-point samples (0.0 black, 1.0 full): colour, grey, and double.
# ImageMagick writes them whole but exits 1 over a predictor tag it cannot set.
float=(-define quantum:format=floating-point)
convert src.png "${float[@]}" -depth 32 tf_float.tif 2>/dev/null || test -s tf_float.tif
convert src.png -colorspace gray "${float[@]}" -depth 32 tf_grayfloat.tif 2>/dev/null || test -s tf_grayfloat.tif
convert src.png "${float[@]}" -depth 64 tf_double.tif 2>/dev/null || test -s tf_double.tif
# The same samples in the other layouts: planes (deflated with the float
# predictor, as ImageMagick writes them), tiles (tiffcp, which copies the
# samples unchanged: the reference is the source's), and tiles of planes
# (ImageMagick: tiffcp converts planes of 8-bit samples only, and its tiling
# of float planes loses the first plane).
convert src.png "${float[@]}" -depth 32 -interlace plane tf_float_planar.tif 2>/dev/null || test -s tf_float_planar.tif
convert src.png "${float[@]}" -depth 64 -interlace plane tf_double_planar.tif 2>/dev/null || test -s tf_double_planar.tif
tiffcp -t -w 16 -l 16 tf_float.tif tf_float_tiled.tif
tiffcp -t -w 32 -l 16 tf_grayfloat.tif tf_grayfloat_tiled.tif
for f in float:32:16x32 double:64:48x16; do
  IFS=: read -r kind depth tile <<<"$f"
  convert src.png "${float[@]}" -depth "$depth" -interlace plane -define tiff:tile-geometry="$tile" \
    "tf_${kind}_tiledplanar.tif" 2>/dev/null || test -s "tf_${kind}_tiledplanar.tif"
done
# Tiled pages of 8 bits or fewer (tiffcp, and ImageMagick's own tiling of a
# larger palette picture): grey, palette and bilevel, edge tiles cut by the
# picture's size. The reference is ImageMagick's decode of tiffcp's copy of
# each in strips.
tiffcp -t -w 16 -l 16 tf_gray8.tif tf_gray8_tiled.tif
tiffcp -t -w 16 -l 16 tf_gray4.tif tf_gray4_tiled.tif
tiffcp -t -w 32 -l 16 tf_gray16.tif tf_gray16_tiled.tif
tiffcp -t -w 16 -l 16 tf_pal4.tif tf_pal4_tiled.tif
tiffcp -t -w 32 -l 16 tf_b1.tif tf_b1_tiled.tif
tiffcp -c g4 -t -w 16 -l 16 tf_g4.tif tf_g4_tiled.tif
convert photo.bmp -resize '200x150!' -colors 100 -type palette -depth 8 -compress lzw \
  -define tiff:tile-geometry=64x64 tf_pal8_tiled.tif
for f in tf_gray8_tiled tf_gray4_tiled tf_gray16_tiled tf_pal4_tiled tf_b1_tiled tf_g4_tiled tf_pal8_tiled; do
  tiffcp -s "$f.tif" strips.tif
  convert strips.tif -alpha off -depth 8 "rgb:$f.rgb"
done
rm -f strips.tif
# Pages none of whose rows can be read: every tile (or strip) offset moved
# past the end of the file, of a tiled and a stripped grey page, a stripped
# RGB page, tiled floating-point samples and RGB with its own alpha; and, in
# a file of three pages of different sizes and depths, of the middle page and
# of the first.
convert src.png -depth 8 tf_page1.tif
convert src.png -resize '20x10!' -colorspace gray -depth 8 tf_page2.tif
convert src.png -monochrome -depth 1 tf_page3.tif
tiffcp tf_page1.tif tf_page2.tif tf_page3.tif tf_multi.tif
python3 - tf_gray8_tiled.tif tf_unreadable_tiled.tif 0 tf_gray8.tif tf_unreadable_strips.tif 0 \
  tf_rgb.tif tf_unreadable_rgb.tif 0 tf_float_tiled.tif tf_unreadable_float.tif 0 \
  tf_rgba.tif tf_unreadable_rgba.tif 0 tf_multi.tif tf_multi_bad_middle.tif 1 \
  tf_multi.tif tf_multi_bad_first.tif 0 <<'PY'
import struct, sys
def unreadable(src, dst, page):
    data = bytearray(open(src, "rb").read())
    e = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack(e + "I", data[4:8])[0]
    for _ in range(page):
        entries = struct.unpack(e + "H", data[ifd:ifd + 2])[0]
        ifd = struct.unpack(e + "I", data[ifd + 2 + 12 * entries:ifd + 6 + 12 * entries])[0]
    for i in range(struct.unpack(e + "H", data[ifd:ifd + 2])[0]):
        at = ifd + 2 + 12 * i
        tag, kind, count, value = struct.unpack(e + "HHII", data[at:at + 12])
        if tag not in (273, 324):  # StripOffsets, TileOffsets
            continue
        size = 4 if kind == 4 else 2
        where = value if count * size > 4 else at + 8
        past = 0xFFF0 if size == 2 else max(0xFFF0, len(data) + 16)
        for k in range(count):
            struct.pack_into(e + ("I" if size == 4 else "H"), data, where + k * size, past + k)
    open(dst, "wb").write(data)
args = sys.argv[1:]
for k in range(0, len(args), 3):
    unreadable(args[k], args[k + 1], int(args[k + 2]))
PY
for f in tf_g4 tf_b1 tf_fax tf_gray4 tf_gray8 tf_gray16 tf_pal4 tf_pal8 tf_rgb tf_planar tf_rgb16 tf_cmyk tf_ycbcr tf_tiled \
  tf_float tf_grayfloat tf_double tf_float_planar tf_double_planar tf_float_tiledplanar tf_double_tiledplanar; do
  convert "$f.tif" -alpha off -depth 8 "rgb:$f.rgb"
done
for f in tf_float_tiled:tf_float tf_grayfloat_tiled:tf_grayfloat; do
  cp "${f#*:}.rgb" "${f%%:*}.rgb"
done
convert tf_rgba.tif -depth 8 rgba:tf_rgba.rgba
for i in 0 1 2; do convert "tf_multi.tif[$i]" -depth 8 "rgb:tf_multi.$i.rgb"; done
# ImageMagick's reading of the readable pages of the files with one that is not.
for p in tf_multi_bad_middle:0 tf_multi_bad_middle:2 tf_multi_bad_first:1 tf_multi_bad_first:2; do
  convert "${p%%:*}.tif[${p#*:}]" -depth 8 "rgb:${p%%:*}.${p#*:}.rgb"
done

# ---- JPEG-2000 (opj_compress, lossless: the reference is the source) and the anymap family ----
convert photo.bmp -resize '96x1000!' -depth 8 ppm:j2_rgb.ppm   # 1000 rows: 31 batches of 32 and one of 8
convert j2_rgb.ppm -depth 8 rgb:j2_rgb.rgb
opj_compress -i j2_rgb.ppm -o j2_rgb.jp2 >/dev/null
opj_compress -i j2_rgb.ppm -o j2_rgb.j2k >/dev/null
opj_compress -i j2_rgb.ppm -o j2_lossy.jp2 -r 20 >/dev/null
opj_decompress -i j2_lossy.jp2 -o j2_lossy_ref.ppm >/dev/null
convert j2_lossy_ref.ppm -depth 8 rgb:j2_lossy.rgb
# 12-bit grey: the reference keeps the high 8 bits.
python3 - <<'PY'
import struct
w, h = 40, 30
vals = [(x * 97 + y * 131) % 4096 for y in range(h) for x in range(w)]
open("j2_gray12.pgm", "wb").write(b"P5\n%d %d\n4095\n" % (w, h) + b"".join(struct.pack(">H", v) for v in vals))
open("j2_gray12.gray", "wb").write(bytes(v >> 4 for v in vals))
# Raw planes for opj_compress: Y 32x24 with half-size chroma; RGBA 8x8.
open("j2_sub.raw", "wb").write(bytes((x * 7 + y) % 256 for y in range(24) for x in range(32)) + bytes(2 * 16 * 12 * [128]))
open("j2_sub.gray", "wb").write(bytes((x * 7 + y) % 256 for y in range(24) for x in range(32)))
open("j2_rgba.raw", "wb").write(bytes(range(256)))
PY
opj_compress -n 3 -i j2_gray12.pgm -o j2_gray12.j2k >/dev/null
opj_compress -n 3 -i j2_sub.raw -o j2_sub.j2k -F 32,24,3,8,u@1x1:2x2:2x2 >/dev/null
opj_compress -n 3 -i j2_rgba.raw -o j2_rgba.j2k -F 8,8,4,8,u >/dev/null
# Anymaps: raw and plain of each kind, 16-bit and odd maxima; arbitrary maps
# (P7) in colour, grey, black-and-white and 16 bits (RGBA is refused).
convert photo.bmp -resize '33x21!' -depth 8 ppm:n_p6.ppm
convert n_p6.ppm -colorspace gray pgm:n_p5.pgm
convert n_p6.ppm -monochrome pbm:n_p4.pbm
pnmtopnm -plain n_p6.ppm > n_p3.ppm
pnmtopnm -plain n_p5.pgm > n_p2.pgm
pnmtopnm -plain n_p4.pbm > n_p1.pbm
convert n_p6.ppm -depth 16 ppm:n_p6_16.ppm
pamdepth 15 n_p5.pgm > n_p5_15.pgm
pamdepth 1000 n_p6.ppm > n_p6_1000.ppm
convert n_p6.ppm pam:n_p7.pam
pamtopam < n_p5.pgm > n_p7_gray.pam
pamtopam < n_p4.pbm > n_p7_bw.pam
pamtopam < n_p6_16.ppm > n_p7_16.pam
convert n_p6.ppm -alpha set pam:n_p7_rgba.pam
for f in n_p6.ppm n_p5.pgm n_p4.pbm n_p3.ppm n_p2.pgm n_p1.pbm n_p6_16.ppm n_p5_15.pgm n_p6_1000.ppm \
  n_p7.pam n_p7_gray.pam n_p7_bw.pam n_p7_16.pam; do
  convert "$f" -depth 8 "rgb:${f%.*}.rgb"
done

# ---- JBIG (pbmtojbg; the reference is jbgtopbm's decode) ----
convert -size 1728x400 xc:white -fill black -draw "rectangle 40,40 600,90" -draw "circle 900,200 900,330" \
  -draw "line 0,399 1727,0" -monochrome pbm:jb_fax.pbm
convert photo.bmp -resize '1001x37!' -monochrome pbm:jb_1001.pbm
pbmtojbg jb_fax.pbm jb_fax.jbg
pbmtojbg -q jb_1001.pbm jb_1001.jbg
convert photo.bmp -resize '40x30!' -colorspace gray -depth 8 pgm:jb_gray.pgm
pbmtojbg jb_gray.pgm jb_8planes.jbg
for f in jb_fax jb_1001; do jbgtopbm "$f.jbg" | convert - -depth 8 "gray:$f.gray"; done
