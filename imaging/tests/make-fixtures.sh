#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: pictures for the image library's tests, made by
# ImageMagick (and a few crafted by craft_fixtures.py), each good one with its
# pixels as ImageMagick decodes them (NAME.rgb: 8-bit RGB, top row first;
# frames of animations as NAME.N.rgb, coalesced).
# tools: convert python3 djpeg dd ppmtotga ppmtopcx pcxtoppm pnmtorast rasttopnm pbmtowbmp
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cd "$out"

# The source picture: odd width (row padding), gradient, a disc and a few hard edges.
convert -size 37x23 gradient:red-blue -fill yellow -draw "circle 18,11 18,3" \
  -fill black -draw "rectangle 2,2 6,6" -fill white -draw "point 36,22" src.png
convert src.png -depth 8 rgb:src.rgb

# BMP variants ImageMagick writes.
convert src.png -monochrome BMP3:bmp1.bmp
convert src.png -colors 16 -type palette -compress none BMP3:bmp4.bmp
convert src.png -colors 200 -type palette -compress none BMP3:bmp8.bmp
convert src.png -colors 200 -type palette -compress RLE BMP3:imrle8.bmp
convert src.png -define bmp:subtype=RGB555 BMP:bf555v5.bmp
convert src.png -define bmp:subtype=RGB565 BMP:bf565v5.bmp
convert src.png -type truecolor BMP3:bmp24.bmp
convert src.png -alpha set -channel A -evaluate set 50% +channel BMP:bf32v5.bmp
convert src.png -type truecolor BMP2:os2_24.bmp
convert src.png -colors 16 -type palette BMP2:os2_8.bmp

# The ones crafted by hand (ImageMagick still decodes them for the reference).
python3 "$here/craft_fixtures.py" "$out" src.rgb 37 23

for f in bmp1 bmp4 bmp8 imrle8 bf555v5 bf565v3 bf565v5 bmp24 bf32v5 os2_24 os2_8 topdown24 rgb32 rgb555 topdown8 rle4 rle8 bf32rgba; do
  convert "$f.bmp" -depth 8 "rgb:$f.rgb"
done
for f in bf32v5 bf32rgba; do convert "$f.bmp" -depth 8 -alpha extract "gray:$f.alpha"; done
convert "icon4.ico[0]" -depth 8 rgba:icon4.0.rgba
convert "icon4.ico[1]" -depth 8 rgba:icon4.1.rgba
convert src.png -alpha set -channel A -evaluate set 50% +channel -resize 16x16! ico32.ico
# A 256-pixel image stored as PNG data first, then 32 and 16 pixels as bitmaps.
convert src.png -alpha set -channel A -fx "i/w" +channel -define icon:auto-resize=256,32,16 icon_png.ico
for i in 0 1; do convert "icon_png.ico[$i]" -depth 8 "rgba:icon_png.$i.rgba"; done

# GIFs: plain, interlaced, transparent (frame smaller than the screen), animated.
convert src.png -colors 64 plain.gif
convert src.png -colors 64 -interlace GIF interlaced.gif
for f in plain interlaced; do convert "$f.gif" -depth 8 "rgb:$f.rgb"; done
convert -size 40x30 xc:none -fill red -draw "rectangle 5,5 20,20" -fill blue -draw "circle 30,20 30,26" transparent.gif
convert transparent.gif -depth 8 rgba:transparent.rgba
# Animation: every frame remapped to one colour map (a single global table),
# later frames smaller than the screen at offsets, delays 10, 20, 30, 40.
convert -size 48x32 xc:white -fill green -draw "rectangle 0,0 47,7" \
  -fill blue -draw "rectangle 0,24 47,31" +dither -colors 8 map.gif
convert -delay 10 -dispose none map.gif \
  \( -size 12x10 xc:red -set delay 20 -repage +4+6 \) \
  \( -size 20x8 xc:blue -set delay 30 -repage +20+12 \) \
  \( -size 6x6 xc:green -set delay 40 -repage +40+0 \) \
  +dither -remap map.gif -loop 0 anim.gif
convert anim.gif -coalesce -depth 8 +adjoin "rgb:anim.%d.rgb"


# Resize reference: a photograph-like picture (plasma clouds with a rose
# pasted in for hard detail) and ImageMagick's -scale of it. -scale is the
# true area average: each destination pixel averages the source area it
# covers, partly covered pixels weighted by their share. (-filter box
# -resize instead weighs whole pixels whose centres fall in the window.)
convert -seed 4711 -size 640x480 plasma:fractal -blur 0x1.5 \
  \( rose: -resize '300x200!' \) -geometry +170+140 -composite -type truecolor BMP3:photo.bmp
for size in 211x157 320x240 1000x750; do
  convert photo.bmp -scale "$size!" -type truecolor "BMP3:photo_scale_$size.bmp"
done
convert photo.bmp -filter box -resize '211x157!' -type truecolor BMP3:photo_box_211x157.bmp

# Pictures for the codecs over the codec libraries (JPEG, PNG, TIFF, JPEG-2000, PNM, JBIG).
bash "$here/make-codec-fixtures.sh" "$out"  # codec fixtures: 5

# Real pictures from Debian packages, with ImageMagick's decode of each.
bash "$here/make-corpus.sh" "$out"

# ---- Codecs of our own: PSD, TGA, PCX, Sun raster, WBMP, Photo CD ----
# Each good file has its pixels as ImageMagick decodes it in NAME.rgb (PSD:
# the merged picture, index 0). netpbm writes the PCX plane layouts, the
# run-length Sun rasters and the 1-bit files ImageMagick writes as 24 bits.
convert src.png -quality 95 psp_src.jpg
convert psp_src.jpg -depth 8 rgb:psp_jpeg.rgb
python3 "$here/codec_fixtures.py" "$out"
# Real PSP files Debian packages ship (no tool writes the format): version 5
# with layers and a JPEG composite, version 6 with layers and deflated
# composite channels. psp_reference.py reads their composites independently
# of the decoder (the JPEG then through djpeg).
cp /usr/share/games/gav/themes/unnamed/plml.psp psp_real5.psp
cp /usr/share/qutemol/image/openfile.pspimage psp_real6.psp
python3 "$here/psp_reference.py" psp_real5.psp psp_real5
djpeg -pnm psp_real5.jpg | convert - -depth 8 rgb:psp_real5.rgb
python3 "$here/psp_reference.py" psp_real6.psp psp_real6
convert src.png -depth 8 ppm:src.ppm
convert src.png -colors 16 +dither -depth 8 ppm:src16.ppm
convert src.png -colors 4 +dither -depth 8 ppm:src4.ppm
convert src.png -colors 50 +dither -depth 8 ppm:src50.ppm
convert src.png -monochrome pbm:src1.pbm
alpha50=(-alpha set -channel A -evaluate set 50% +channel)

convert src.png -depth 8 psd_rgb.psd
convert src.png -depth 8 -compress none psd_rgb_raw.psd
convert src.png -depth 16 psd_rgb16.psd
convert src.png -colorspace gray -depth 8 psd_gray.psd
convert src.png "${alpha50[@]}" -colorspace gray -depth 8 psd_graya.psd
convert src.png -colors 50 -type palette -depth 8 psd_indexed.psd
convert src.png -monochrome -depth 1 -type bilevel psd_bitmap.psd
convert src.png -colorspace cmyk -depth 8 psd_cmyk.psd
convert src.png -colorspace cmyk -depth 16 psd_cmyk16.psd
convert src.png "${alpha50[@]}" -depth 8 psd_rgba.psd
# ImageMagick does not read its own indexed PSD back: the reference is the
# same quantization written as plain pixels.
convert src.png -colors 50 -type palette -depth 8 rgb:psd_indexed.rgb
for f in psd_rgb psd_rgb_raw psd_gray psd_graya psd_bitmap psd_cmyk psd_rgba; do
  convert "$f.psd[0]" -depth 8 "rgb:$f.rgb"
done
for f in psd_rgb16 psd_cmyk16; do convert "$f.psd[0]" -endian MSB -depth 16 "rgb:$f.rgb16"; done

convert src.png -depth 8 -compress none tga24.tga
convert src.png -depth 8 -compress RLE tga24_rle.tga
convert src.png -depth 8 -orient TopLeft -compress none tga_top.tga
convert src.png "${alpha50[@]}" -depth 8 -compress none tga32.tga
convert src.png -colors 50 -type palette -depth 8 -compress none tga8.tga
convert src.png -colors 50 -type palette -depth 8 -compress RLE tga8_rle.tga
convert src.png -colorspace gray -depth 8 -compress none tga_gray.tga
ppmtotga -rgb src.ppm >nb_tga24_rle.tga 2>/dev/null
ppmtotga -cmap src50.ppm >nb_tga8_rle.tga 2>/dev/null
# ImageMagick keeps a TGA's row order as an orientation tag: -auto-orient
# applies it (tgatoppm agrees). ImageMagick writes rows top first but marks
# them bottom-up, so its own files decode upside down (as the format says).
for f in tga24 tga24_rle tga_top tga32 tga8 tga8_rle tga_gray nb_tga24_rle nb_tga8_rle; do
  convert "$f.tga" -auto-orient -depth 8 "rgb:$f.rgb"
done
convert tga32.tga -auto-orient -depth 8 -alpha extract gray:tga32.alpha

convert src.png -depth 8 pcx24.pcx
convert src.png -colors 50 -type palette -depth 8 pcx8.pcx
convert src.png -alpha set -channel A -fx "i/w" +channel -depth 8 pcx32.pcx  # a fourth plane: alpha
ppmtopcx src16.ppm >nb_pcx4planes.pcx 2>/dev/null
ppmtopcx -packed src16.ppm >nb_pcx4packed.pcx 2>/dev/null
ppmtopcx src4.ppm >nb_pcx2planes.pcx 2>/dev/null
ppmtopcx -packed src4.ppm >nb_pcx2packed.pcx 2>/dev/null
ppmtopcx -8bit src16.ppm >nb_pcx8.pcx 2>/dev/null
ppmtopcx -24bit src.ppm >nb_pcx24.pcx 2>/dev/null
ppmtopcx src1.pbm >nb_pcx1.pcx 2>/dev/null
for f in pcx24 pcx8 pcx32 nb_pcx4planes nb_pcx4packed nb_pcx2planes nb_pcx2packed nb_pcx8 nb_pcx24; do
  convert "$f.pcx" -depth 8 "rgb:$f.rgb"
done
convert pcx32.pcx -depth 8 -alpha extract gray:pcx32.alpha
# ImageMagick shows netpbm's 1-bit PCX inverted; netpbm reads it as written.
pcxtoppm nb_pcx1.pcx 2>/dev/null | convert - -depth 8 rgb:nb_pcx1.rgb

convert src.png -depth 8 sun24.ras
convert src.png -colors 50 -type palette -depth 8 sun8.ras
convert src.png "${alpha50[@]}" -depth 8 sun32.ras
pnmtorast -standard src.ppm >nb_sun24.ras 2>/dev/null
pnmtorast -rle src.ppm >nb_sun24_rle.ras 2>/dev/null
pnmtorast -rle src50.ppm >nb_sun8_rle.ras 2>/dev/null
pnmtorast -standard src1.pbm >nb_sun1.ras 2>/dev/null
for f in sun24 sun8 sun32; do convert "$f.ras" -depth 8 "rgb:$f.rgb"; done
# ImageMagick's reading of netpbm's run-length rows goes wrong in the last
# row; netpbm reads its own rasters as written.
for f in nb_sun24 nb_sun24_rle nb_sun8_rle nb_sun1; do
  rasttopnm "$f.ras" 2>/dev/null | convert - -depth 8 "rgb:$f.rgb"
done

convert src.png -monochrome wbmp:wbmp1.wbmp
pbmtowbmp src1.pbm >nb_wbmp1.wbmp 2>/dev/null
for f in wbmp1 nb_wbmp1; do convert "$f.wbmp" -depth 8 "rgb:$f.rgb"; done

# Photo CD: ImageMagick writes the Base picture with a bare header; byte 72
# is set to 8 so that its rows are marked as running from the top.
convert -size 768x512 gradient:red-blue -fill yellow -draw "circle 384,256 384,100" \
  -fill green -draw "rectangle 20,20 200,120" pcd_base.pcd
printf '\010' | dd of=pcd_base.pcd bs=1 seek=72 conv=notrunc 2>/dev/null
convert pcd_base.pcd -depth 8 rgb:pcd_base.rgb
