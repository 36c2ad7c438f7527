#!/usr/bin/env bash
# subtitle-render-bench.sh SUBTITLE_RENDER_BENCH.EXE [WORKDIR]: rendering a
# 1,000-entry ASS script (two bordered, blurred lines an entry) at 1920 x 1080
# into 32-bit subpictures, beside ImageMagick drawing the same two lines with
# stroke and blur (`convert ... -annotate`, a drawing tool) into a picture of
# the same size, in one run. The script is made once in WORKDIR; both use
# DejaVu Sans. Figures: subpictures per second (ours best of RUNS (3);
# ImageMagick over IM_COUNT (20) pictures).
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/subtitle-render-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-3} imcount=${IM_COUNT:-20}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$work"
cd "$work"

script=render-1000.ass
if [ ! -f "$script" ]; then
  {
    printf '[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nWrapStyle: 0\n\n'
    printf '[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n'
    printf 'Style: Default,DejaVu Sans,56,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,0,2,40,40,40,1\n\n'
    printf '[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n'
    awk 'function t(ms) { return sprintf("%d:%02d:%02d.%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 / 10) }
      BEGIN { for (i = 1; i <= 1000; i++) { s = i * 2000
        printf "Dialogue: 0,%s,%s,Default,,0,0,0,,{\\blur2}Line number %d of the film, bordered\\Nand a second line with blur %d\n", t(s), t(s + 1500), i, i } }'
  } > "$script"
fi

echo "== $script, 1920 x 1080"
/usr/lib/wine/wine64 "$exe" "$runs" "$(winpath "$work/$script")" "$(winpath "$font")"

# ImageMagick: the same two lines, white with a 3-pixel black stroke, blurred
# (sigma 2), centred near the bottom, one picture per entry.
start=$(date +%s.%N)
for i in $(seq "$imcount"); do
  convert -size 1920x1080 xc:none -font "$font" -pointsize 56 -gravity south \
    -stroke black -strokewidth 6 -fill white \
    -annotate +0+110 "Line number $i of the film, bordered" \
    -annotate +0+40 "and a second line with blur $i" \
    -blur 0x2 "bgra:/dev/null"
done
t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
echo "ImageMagick convert -annotate: $imcount pictures in $t s," \
  "$(awk -v t="$t" -v n="$imcount" 'BEGIN { printf "%.1f subpictures/s", n / t }')"
