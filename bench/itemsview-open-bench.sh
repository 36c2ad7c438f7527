#!/usr/bin/env bash
# itemsview-open-bench.sh BUILD [WORKDIR]: opening a folder of 1,000
# camera-size JPEGs (6000 x 4000) in the items view until every visible
# thumbnail is shown, with the catalog cold and warm. The pictures are made
# here once and kept in WORKDIR (never among the test fixtures): 40 distinct
# photograph-like files, and 1,000 names linked to them in turn (the catalog
# keys thumbnails by path, so each name is its own thumbnail to make).
# Cold runs stand beside vipsthumbnail on the same visible files at the same
# box, one process on one thread and three processes side by side (target:
# ours with its three jobs at most 0.5x the single vipsthumbnail's time);
# warm runs stand beside reading and inflating those thumbnails from the
# catalog alone (target at most 1.5x), measured twice: in ours's process right
# after its run (the catalog's page cache and the pool of released bitmaps
# already filled by it) and in a process of its own, started as ours is
# (nothing read before: what ours meets when it opens the folder).
# ROUNDS (default 3) rounds; medians.
set -euo pipefail
build=$(cd "$1" && pwd) work=${2:-/tmp/itemsview-open-bench}
rounds=${ROUNDS:-3}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
count=1000 distinct=40 box=160
exe=$build/bench/itemsview_open_bench.exe
mkdir -p "$work/photos" "$work/distinct" && cd "$work"
if [ ! -f photos/.made ]; then
  convert -seed 11 -size 1500x1000 plasma:fractal -blur 0x1 -resize '6200x4200!' \
    \( rose: -resize '2000x1400!' \) -geometry +2000+1300 -composite \
    -attenuate 0.4 +noise Gaussian -depth 8 ppm:base.ppm
  seq 0 $((distinct - 1)) | xargs -P 3 -I{} sh -c \
    'convert base.ppm -crop "6000x4000+$(( {} * 5 ))+$(( {} * 5 ))" +repage -quality 90 \
       -sampling-factor 2x2 "distinct/d$(printf %02d {}).jpg"'
  rm -f base.ppm
  for ((i = 0; i < count; ++i)); do
    ln -f "distinct/d$(printf %02d $((i % distinct))).jpg" "photos/img$(printf %04d $i).jpg"
  done
  touch photos/.made
fi
winpath() { echo "Z:${1//\//\\}"; }
ns() { date +%s%N; }
ms() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.1f", (e - s) / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours() {  # ours cold|warm: the run's output in run.log
  /usr/lib/wine/wine64 "$exe" "$(winpath "$build/app/skin_default.dat")" "$(winpath "$work/photos")" \
    "$(winpath "$work/catalog.qdb")" $box "$1" | tr -d '\r' > run.log
}
shown() { awk '/visible thumbnails shown in/ { for (i = 1; i <= NF; i++) if ($i == "in") { print $(i + 1); exit } }' run.log; }
alone() { awk '/^catalog alone:/ { for (i = 1; i <= NF; i++) if ($i == "in") print $(i + 1) }' run.log; }
visible() { sed -n 's/^visible: Z:\(.*\)$/\1/p' run.log | tr '\\' '/'; }
alone_own() {  # the visible files of run.log read from the catalog by a process of their own
  sed -n 's/^visible: //p' run.log > visible-win.txt
  /usr/lib/wine/wine64 "$exe" "$(winpath "$build/app/skin_default.dat")" "$(winpath "$work/visible-win.txt")" \
    "$(winpath "$work/catalog.qdb")" $box alone | tr -d '\r' |
    awk '/^catalog alone, own process:/ { for (i = 1; i <= NF; i++) if ($i == "in") print $(i + 1) }'
}

echo "== $count JPEGs of 6000x4000 ($distinct distinct, $(du -sh distinct | cut -f1)), box ${box}x${box}, $(nproc) cores"
echo "   vipsthumbnail $(vipsthumbnail --vips-version | head -1)"
c=() v1=() v3=() w=() a=() o=()
for ((r = 1; r <= rounds; ++r)); do
  echo "-- round $r, load $(cut -d' ' -f1-3 /proc/loadavg)"
  ours cold; cold=$(shown); visible > visible.txt; n=$(wc -l < visible.txt)
  head -2 run.log | sed 's/^/   /'
  rm -rf out && mkdir out
  s=$(ns); VIPS_CONCURRENCY=1 xargs -a visible.txt vipsthumbnail -s ${box}x${box} -o "$work/out/%s_v.jpg"; e=$(ns)
  one=$(ms "$s" "$e")
  rm -rf out && mkdir out
  s=$(ns); VIPS_CONCURRENCY=1 xargs -a visible.txt -P 3 -n $(((n + 2) / 3)) vipsthumbnail -s ${box}x${box} \
    -o "$work/out/%s_v.jpg"; e=$(ns)
  three=$(ms "$s" "$e")
  ours warm; warm=$(shown); read=$(alone)
  head -2 run.log | sed 's/^/   /'
  own=$(alone_own)
  c+=("$cold") v1+=("$one") v3+=("$three") w+=("$warm") a+=("$read") o+=("$own")
  echo "   cold $cold ms; vipsthumbnail on the $n visible files: one process $one ms ($(ratio "$cold" "$one")x)," \
       "three processes $three ms ($(ratio "$cold" "$three")x)"
  echo "   warm $warm ms; the catalog alone: after ours $read ms ($(ratio "$warm" "$read")x)," \
       "own process $own ms ($(ratio "$warm" "$own")x)"
done
mc=$(median "${c[@]}") m1=$(median "${v1[@]}") m3=$(median "${v3[@]}") mw=$(median "${w[@]}") ma=$(median "${a[@]}")
mo=$(median "${o[@]}")
echo "== medians: cold $mc ms, vipsthumbnail one process $m1 ms: $(ratio "$mc" "$m1")x (target at most 0.5x);" \
     "three processes $m3 ms: $(ratio "$mc" "$m3")x"
echo "            warm $mw ms, the catalog alone after ours $ma ms: $(ratio "$mw" "$ma")x," \
     "in its own process $mo ms: $(ratio "$mw" "$mo")x (target at most 1.5x)"
