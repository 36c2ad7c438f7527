#!/usr/bin/env bash
# jpeg-bench.sh JPEG_BENCH.EXE [WORKDIR]: our JPEG codec against libjpeg-turbo's
# own djpeg and cjpeg on a 24-megapixel photograph-like picture (6000 x 4000):
# full and 1/8-scale decodes (ours first into fresh memory and repeated with
# the released bitmap reused) and a quality-90 encode, plain and optimised; djpeg's faster paths
# for thumbnails, with their loss. The peer's and our
# rounds alternate, ROUNDS times (default 3), so both see the same load;
# each line is best and median of 5 runs. Ends with the load average.
set -euo pipefail
exe=$1 work=${2:-/tmp/jpeg-bench}
rounds=${ROUNDS:-3}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
mkdir -p "$work" && cd "$work"
if [ ! -f big.jpg ]; then
  convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x1 -resize '6000x4000!' \
    \( rose: -resize '2000x1400!' \) -geometry +2000+1300 -composite -depth 8 ppm:big.ppm
  cjpeg -quality 90 big.ppm > big.jpg
fi
times() {  # best and median wall time in ms of 5 runs of a command
  local s e all=()
  for _ in 1 2 3 4 5; do
    s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
    all+=($(( (e - s) / 1000000 )))
  done
  printf '%s\n' "${all[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "best %5d ms   median %5d ms", v[1], v[3] }'
}
for ((r = 1; r <= rounds; ++r)); do
  echo "== round $r, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "libjpeg-turbo tools (whole process):"
  echo "  djpeg full size      $(times djpeg -outfile /dev/null big.jpg)"
  echo "  djpeg -scale 1/8     $(times djpeg -scale 1/8 -outfile /dev/null big.jpg)"
  echo "  djpeg -scale 1/8 -dct fast -nosmooth (the library's faster paths)"
  echo "                       $(times djpeg -scale 1/8 -dct fast -nosmooth -outfile /dev/null big.jpg)"
  echo "  cjpeg -quality 90    $(times cjpeg -quality 90 -outfile /dev/null big.ppm)"
  echo "  cjpeg -quality 90 -optimize $(times cjpeg -quality 90 -optimize -outfile /dev/null big.ppm)"
  echo "our codec under Wine (timed in the process):"
  /usr/lib/wine/wine64 "$exe" "Z:${work//\//\\}\\big.jpg" "Z:${work//\//\\}\\ours.jpg" | tr -d '\r' | sed 's/^/  /'
done
# What the faster paths (integer fast DCT, merged upsampling) lose, measured
# with the library's own tool: the 1/8 decode, and a 160 x 160 thumbnail of it.
djpeg -scale 1/8 -outfile normal.ppm big.jpg
djpeg -scale 1/8 -dct fast -nosmooth -outfile fast.ppm big.jpg
convert normal.ppm -resize 160x160 normal-thumb.ppm
convert fast.ppm -resize 160x160 fast-thumb.ppm
echo "faster paths' loss: 1/8 decode PSNR $(compare -metric PSNR normal.ppm fast.ppm null: 2>&1) dB," \
  "160x160 thumbnail PSNR $(compare -metric PSNR normal-thumb.ppm fast-thumb.ppm null: 2>&1) dB," \
  "largest difference $(compare -metric PAE normal.ppm fast.ppm null: 2>&1) (of 65535)"
