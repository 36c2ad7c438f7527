#!/usr/bin/env bash
# filters_bench.sh FILTERS_BENCH.EXE [WORKDIR]: our editing filters beside
# ImageMagick and libvips on one 24-megapixel photograph-like picture
# (6000 x 4000, made with ImageMagick into WORKDIR, default /tmp/filters-bench).
# Ours is timed inside the process (decode excluded); each peer command is
# timed whole and the time of a command that only opens the same input is
# subtracted (ImageMagick reads a memory-mapped .mpc pixel cache, libvips maps
# a .v file, so neither decodes; libvips touches the mapped pixels inside the
# operation, as ours touches its fresh destination). Prints best-of-N milliseconds and ours/peer ratios (below 1: ours
# is faster). The peers use all cores by default; ours uses one (set
# MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1 to hold the peers to one too).
# RUNS=N sets the number of runs (default 3). Ours also shows its first run
# (a destination in fresh memory) beside the repeated ones (the released
# destination reused through the bitmap pool).
set -euo pipefail
exe=$1 work=${2:-/tmp/filters-bench}
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
mkdir -p "$work" && cd "$work"
if [ ! -f big.bmp ]; then
  convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x1 -resize '6000x4000!' \
    \( rose: -resize '2000x1400!' \) -geometry +2000+1300 -composite \
    -depth 8 -type TrueColor BMP3:big.bmp
fi
[ -f big.mpc ] || convert big.bmp big.mpc
[ -f big.v ] || { convert big.bmp big.ppm && vips copy big.ppm big.v && rm big.ppm; }

best() {  # best wall time in ms of $runs runs of a command ("fail" if it fails)
  local b=999999 t s e
  for ((i = 0; i < runs; ++i)); do
    s=$(date +%s%N); "$@" >/dev/null 2>&1 || { echo fail; echo "failed: $*" >&2; return 0; }; e=$(date +%s%N)
    t=$(( (e - s) / 1000000 )); ((t < b)) && b=$t
  done
  echo $b
}
net() {
  [ "$1" = fail ] && { echo fail; return; }
  local t; t=$(( $1 - $2 )); ((t < 1)) && t=1; echo $t
}

im_base=$(best convert big.mpc null:)
vips_base=$(best vipsheader big.v)
im() { net "$(best convert big.mpc "$@" null:)" "$im_base"; }
vp() { net "$(best vips "$1" big.v out.v "${@:2}")" "$vips_base"; }
vips_hsv() {  # hue +30 degrees, saturation x1.2 through HSV (three commands)
  vips sRGB2HSV big.v hsv.v
  vips linear hsv.v hsv2.v "1 1.2 1" "21 0 0" --uchar
  vips HSV2sRGB hsv2.v out.v
}
vp_hsv() { net "$(best vips_hsv)" "$vips_base"; }

declare -A ours oursFirst
while read -r line; do
  case $line in
    *" best "*) name=${line%% best *}; name=${name%"${name##*[! ]}"}
                rest=${line#* best }; rest=${rest#"${rest%%[! ]*}"}; ours[$name]=${rest%%.*}
                first=${line##* first }; first=${first#"${first%%[! ]*}"}; oursFirst[$name]=${first%%.*} ;;
    *) echo "ours: $line" ;;
  esac
done < <(/usr/lib/wine/wine64 "$exe" "Z:${work//\//\\}\\big.bmp" "$runs" 2>/dev/null | tr -d '\r')

declare -A magick vipsms
magick["resize 1920x1280"]=$(im -resize '1920x1280!')
vipsms["resize 1920x1280"]=$(vp resize 0.32)
magick["resize 160x120"]=$(im -resize '160x120!')
vipsms["resize 160x120"]=$(vp resize 0.0266667 --vscale 0.03)
magick["rotate 90"]=$(im -rotate 90)
vipsms["rotate 90"]=$(vp rot d90)
magick["rotate 7"]=$(im -rotate 7)
vipsms["rotate 7"]=$(vp rotate 7)
magick["brightness/contrast"]=$(im -brightness-contrast 20x20)
vipsms["brightness/contrast"]=$(vp linear --uchar -- 1.25 -12)
magick["hue/saturation"]=$(im -modulate 100,120,117)
vipsms["hue/saturation"]=$(vp_hsv)
rm -f out.v hsv.v hsv2.v

ratio() { [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ ]] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo "-"; }
echo "best of $runs, ms (peers: whole command minus opening the input: magick $im_base, vips $vips_base)"
echo "for scale: vips avg (reads and sums every pixel) $(net "$(best vips avg big.v)" "$vips_base") ms"
echo "ours first: the first run, into fresh memory; ours: best of the repeated runs (bitmap pool warm)"
printf '%-22s %8s %8s %8s %8s %9s %9s %9s\n' operation "ours 1st" ours magick vips 1st/IM ours/IM ours/vips
for op in "resize 1920x1280" "resize 160x120" "rotate 90" "rotate 7" "brightness/contrast" "hue/saturation"; do
  o=${ours[$op]:-} f=${oursFirst[$op]:-}
  printf '%-22s %8s %8s %8s %8s %9s %9s %9s\n' "$op" "${f:--}" "${o:--}" "${magick[$op]}" "${vipsms[$op]}" \
    "$(ratio "$f" "${magick[$op]}")" "$(ratio "$o" "${magick[$op]}")" "$(ratio "$o" "${vipsms[$op]}")"
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
