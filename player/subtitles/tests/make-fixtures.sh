#!/usr/bin/env bash
# make-fixtures.sh OUT: subtitle fixtures made by independent tools.
#   de_cp1252.txt, ja_cp932.txt      a line of text and the line "2", by iconv
#   de_utf8_bom.txt, de_utf8_nobom.txt, ja_utf16le.txt, ja_utf16be.txt
#                                    the same texts as UTF-8 and UTF-16 (with BOM)
#   made.srt, made.ass               SubRip and ASS written by ffmpeg from one
#                                    hand-written SubRip source (source.srt)
#   hand.smi                         a SAMI file (hand-written, below)
#   hand.mpl2, hand.vpl              MPL2 and timed-line files (hand-written)
#   hand.svw, hand.sub, hand.rt      SubViewer, MicroDVD and RealText files
#                                    (hand-written)
#   NAME.packets                     what ffprobe -show_packets -show_data reads
#                                    from NAME: a line per packet, start and end
#                                    in ms and the packet's bytes in hex, tab-separated
#                                    (hand.sub: in frames, as the file counts)
#   packets.py                       the packet lister, for the tests' own ffprobe runs
#   embed.ttf                        a TrueType font whose family is renamed to
#                                    "QmEmbed Sans" (same length, so no table moves)
# tools: iconv ffmpeg ffprobe python3
# inputs: /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"

german='Grüße aus Köln €'
japanese='日本語の字幕です'
printf '%s\n2\n' "$german" | iconv -f UTF-8 -t CP1252 > de_cp1252.txt
printf '%s\n2\n' "$japanese" | iconv -f UTF-8 -t CP932 > ja_cp932.txt
{ printf '\xEF\xBB\xBF'; printf '%s\n2\n' "$german"; } > de_utf8_bom.txt
printf '%s\n2\n' "$german" > de_utf8_nobom.txt
{ printf '\xFF\xFE'; printf '%s\r\n2\r\n' "$japanese" | iconv -f UTF-8 -t UTF-16LE; } > ja_utf16le.txt
{ printf '\xFE\xFF'; printf '%s\n2\n' "$japanese" | iconv -f UTF-8 -t UTF-16BE; } > ja_utf16be.txt

ffmpeg -nostdin -loglevel error -y -i "$here/source.srt" made.srt
ffmpeg -nostdin -loglevel error -y -i "$here/source.srt" made.ass
cp "$here/hand.smi" hand.smi
printf '[10][25]/Hello|World\n[30][42] Second line \n\n[50][61]plain|/it|x\n[600][655]last\n' > hand.mpl2
printf '0:01:05:Hello\n0:01:09:Two|lines\n\n1:02:03:Third one\n' > hand.vpl
{ printf '[INFORMATION]\n[TITLE]Hand\n[AUTHOR]\n[END INFORMATION]\n[SUBTITLE]\n[COLF]&HFFFFFF,[STYLE]no,[SIZE]18,[FONT]Arial\n'
printf '%s\n' '00:00:01.50,00:00:03.00' 'Hello[br]World' '' '00:01:02.05,00:01:04.99' 'Second' '' \
  '01:00:00.00,01:00:01.10' 'Last one'; } > hand.svw
printf '{100}{200}Hello|World\n\n{250}{}open end\n{300}{400}{y:i}Third|{c:$0000FF}red\n{500}{}last\n' > hand.sub
printf '%s\n' '<window duration="30" wordwrap="true">' \
  '<time begin="1.50" end="3.00"/>Hello <b>World</b>' \
  '<time begin="4.00"/><clear/>Second' \
  '<time begin="0:00:07.25" end="0:00:09.00"/><clear/>Third <i>it</i>' \
  '<time begin="12"/><clear/>Fourth<br/>line' '</window>' > hand.rt

# packets FILE [FORMAT [frames]]
packets() {
  ffprobe -loglevel error ${2:+-f $2} -show_packets -show_data -of json "$1" | python3 "$here/packets.py" ${3:+frames} > "$1.packets"
  [ -s "$1.packets" ]
}
# The writer tests read their own files back through ffprobe with it.
cp "$here/packets.py" packets.py
packets made.srt
packets made.ass
packets hand.smi
packets hand.mpl2
packets hand.vpl
packets hand.svw subviewer
packets hand.sub microdvd frames
packets hand.rt realtext

for family in QmEmbed QmFiled; do
python3 - /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$family" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
old, new = "DejaVu Sans Mono", sys.argv[2] + " SansMono"
assert len(old) == len(new)
count = 0
for enc in ("utf-16-be", "latin-1"):
    count += data.count(old.encode(enc))
    data = data.replace(old.encode(enc), new.encode(enc))
assert count > 0
open(sys.argv[2][2:].lower() + ".ttf", "wb").write(data)
PY
done
