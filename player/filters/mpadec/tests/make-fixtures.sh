#!/usr/bin/env bash
# make-fixtures.sh OUT: compressed audio made by ffmpeg from generated
# signals, each NAME.EXT with NAME.f32, ffmpeg's own decoding of it (one
# thread, 32-bit float, interleaved as decoded):
#   mp1            MPEG-1 layer I, 48 kHz stereo, 384 kbit/s (.mp1, mp1_write.py:
#                  ffmpeg has no encoder of this layer)
#   mp2            MPEG-1 layer II, 44.1 kHz stereo, 192 kbit/s (.mp2)
#   mp3_cbr        layer III by libmp3lame, 128 kbit/s CBR (.mp3)
#   mp3_vbr        layer III by libmp3lame, VBR quality 2, 48 kHz (.mp3)
#   mp3_shine      layer III by libshine, 32 kHz mono (.mp3)
#   aac_lc         AAC LC stereo in Matroska (.mkv)
#   aac_51         AAC LC 5.1 in Matroska (.mkv)
#   vorbis         Vorbis stereo in Matroska (.mkv)
#   vorbis_51      Vorbis 5.1 in Matroska (.mkv)
#   vorbis_61.mkv  Vorbis with seven channels, which the decoder does not map
#   ac3_20         AC-3 stereo in a DVD program stream (.vob)
#   ac3_51         AC-3 5.1 in a DVD program stream (.vob)
#   dts_51         DTS 5.1 in a DVD program stream (.vob)
#   ac3_51.ac3, dts_51.dts   the same AC-3 and DTS streams as elementary files
#   ac3_drc        AC-3 stereo, 1 s, with 14 bits of extended information 2 (.ac3)
#                  and ffmpeg's decoding of it (.f32)
#   ac3_drc_WW     the same with the dynamic range word 0xWW in every frame
#                  (ac3_dynrng.py), WW = 00 10 e0 d0 80 (.ac3), and ffmpeg's
#                  decoding, which applies the word (.f32)
#   lpcm           DVD LPCM 48 kHz 16-bit stereo in a DVD program stream (.vob)
#   ps2_pcm        PS2 PCM, 22.05 kHz stereo, interleave 0x800 (.ads, ps2_ads.py)
#   ps2_adpcm      PS2 ADPCM, 22.05 kHz stereo, interleave 0x800 (.ads, ps2_ads.py)
# tools: ffmpeg python3
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
# Tones, a sweep and a little noise, different per channel.
stereo="0.35*sin(2*PI*440*t)+0.2*sin(2*PI*(200+900*t)*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.25*sin(2*PI*3000*t)*sin(2*PI*2*t)+0.05*(random(1)-0.5)"
# Without noise for AC-3 and DTS: their decoders fill bands coded with no
# bits with noise of their own, which differs between any two decoders.
tonal="0.35*sin(2*PI*440*t)+0.2*sin(2*PI*(200+900*t)*t)|0.3*sin(2*PI*660*t)+0.25*sin(2*PI*(3000-800*t)*t)"
six="0.3*sin(2*PI*(300+200*t)*t)|0.3*sin(2*PI*(550+150*t)*t)|0.3*sin(2*PI*(300+500*t)*t)|0.3*sin(2*PI*60*t)|0.2*sin(2*PI*(1500-300*t)*t)|0.2*sin(2*PI*2500*t)*sin(2*PI*3*t)"
src() { echo "-f lavfi -i aevalsrc=$1:s=$2:d=$3"; }

ff $(src "$stereo" 44100 2) -c:a mp2 -b:a 192k mp2.mp2
ff $(src "$stereo" 44100 2) -c:a libmp3lame -b:a 128k mp3_cbr.mp3
ff $(src "$stereo" 48000 2) -c:a libmp3lame -q:a 2 mp3_vbr.mp3
ff $(src "${stereo%%|*}" 32000 2) -c:a libshine -b:a 64k mp3_shine.mp3
ff $(src "$stereo" 48000 2) -c:a aac -aac_pns 0 -b:a 192k aac_lc.mkv
ff $(src "$six" 48000 2) -channel_layout 5.1 -c:a aac -aac_pns 0 -b:a 384k aac_51.mkv
ff $(src "$stereo" 44100 2) -c:a libvorbis -q:a 6 vorbis.mkv
ff $(src "$six" 48000 2) -c:a libvorbis -q:a 5 vorbis_51.mkv
ff $(src "0.1*sin(2*PI*440*t)" 48000 0.5) -af "pan=6.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0" \
  -c:a libvorbis vorbis_61.mkv
ff $(src "$tonal" 48000 2) -c:a ac3 -b:a 192k -f vob ac3_20.vob
ff $(src "$six" 48000 2) -c:a ac3 -b:a 448k -f vob ac3_51.vob
ff $(src "$six" 48000 2) -c:a dca -strict -2 -b:a 1509k -f vob dts_51.vob
ff -i ac3_51.vob -c copy -f ac3 ac3_51.ac3
ff -i dts_51.vob -c copy -f dts dts_51.dts
ff $(src "$tonal" 48000 1) -c:a ac3 -b:a 192k -dheadphone_mode on ac3_drc.ac3
for w in 00 10 e0 d0 80; do python3 "$here/ac3_dynrng.py" ac3_drc.ac3 ac3_drc_$w.ac3 0x$w; done
for f in ac3_drc*.ac3; do ff -threads 1 -err_detect crccheck+explode -i "$f" -f f32le "${f%.*}.f32"; done
python3 "$here/mp1_write.py" mp1.mp1 2
ff $(src "$stereo" 48000 2) -c:a pcm_dvd -sample_fmt s16 -f vob lpcm.vob
ff $(src "$stereo" 22050 1) -f s16le ps2.raw
python3 "$here/ps2_ads.py" pcm ps2.raw 22050 2 2048 ps2_pcm.ads
python3 "$here/ps2_ads.py" adpcm ps2.raw 22050 2 2048 ps2_adpcm.ads
rm ps2.raw
for f in *.mp1 *.mp2 *.mp3 *.mkv *.vob *.ads; do
  [ "$f" = vorbis_61.mkv ] && continue
  ff -threads 1 -i "$f" -f f32le "${f%.*}.f32"
done
