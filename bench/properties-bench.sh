#!/usr/bin/env bash
# properties-bench.sh PROPERTIES_BENCH.EXE [WORKDIR]: the properties rows of
# 1,000 JPEGs with full Exif, IPTC and XMP (made here once, in WORKDIR, by
# exiftool), beside the same files listed by exiv2 -pa: through the library
# in the bench's own process, and by Debian's exiv2 in one process.
# RUNS (default 9) alternating runs of each in the bench, then RUNS runs of
# the native exiv2; our rows' wall time beside the native one, best and
# median (target at most 1.1 x). Run it on the processors the peer gets too
# (taskset), and read the load average it prints beside the figures.
set -euo pipefail
exe=$1 work=${2:-/tmp/properties-bench}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
count=1000
folder=$work/files
winpath() { echo "Z:${1//\//\\}"; }

make_folder() {
  [ -f "$work/.made-$count" ] && return
  rm -rf "$folder" && mkdir -p "$folder"
  convert -size 320x240 gradient:navy-orange -quality 85 "$work/base.jpg"
  exiftool -q -m -n -overwrite_original -IFD0:Make=Tolvane -IFD0:Model=QM-1 -IFD0:Orientation=6 \
    -IFD0:XResolution=300 -IFD0:YResolution=300 -IFD0:ResolutionUnit=2 "-IFD0:ModifyDate=2008:05:10 14:30:15" \
    "-IFD0:Artist=A. Fotograf" "-IFD0:Copyright=(c) Tolvane" -ExifIFD:ExposureTime=0.004 -ExifIFD:FNumber=2.8 \
    -ExifIFD:ExposureProgram=3 -ExifIFD:ISO=100 "-ExifIFD:DateTimeOriginal=2008:05:10 14:30:15" \
    "-ExifIFD:CreateDate=2008:05:10 14:30:15" -ExifIFD:ApertureValue=2.8 -ExifIFD:MeteringMode=5 \
    -ExifIFD:LightSource=1 -ExifIFD:Flash=25 -ExifIFD:FocalLength=50 -ExifIFD:ColorSpace=1 -ExifIFD:FileSource=3 \
    -ExifIFD:ExposureMode=0 -ExifIFD:WhiteBalance=0 -ExifIFD:FocalLengthIn35mmFormat=75 "-ExifIFD:UserComment=Harbour" \
    -GPS:GPSLatitudeRef=N -GPS:GPSLatitude=59.9 -GPS:GPSLongitudeRef=E -GPS:GPSLongitude=10.7 -GPS:GPSAltitude=12 \
    -IPTC:Keywords=harbour -IPTC:Keywords=dusk -IPTC:Keywords=boats -IPTC:City=Tolvane -IPTC:ObjectName=Harbour \
    "-IPTC:Caption-Abstract=Boats in the harbour" "-IPTC:By-line=A. Fotograf" -IPTC:DateCreated=20080510 \
    -XMP-dc:Title=Harbour "-XMP-dc:Creator=A. Fotograf" -XMP-dc:Subject=harbour -XMP-dc:Subject=dusk \
    -XMP-xmp:Rating=3 -XMP-photoshop:City=Tolvane -XMP-tiff:Make=Tolvane -XMP-exif:ExposureProgram=3 \
    -XMP-aux:Lens=50mm -XMP-crs:Exposure=0.5 -XMP-iptcCore:CountryCode=NOR "$work/base.jpg"
  for i in $(seq -w 1 "$count"); do cp "$work/base.jpg" "$folder/IMG_$i.jpg"; done
  touch "$work/.made-$count"
}

mkdir -p "$work"
make_folder
runs=${RUNS:-9}
echo "== properties rows of $count JPEGs (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
out=$(/usr/lib/wine/wine64 "$exe" "$(winpath "$folder")" "$runs" "$(winpath "$here/../app/data/language.xml")")
echo "$out"
read -r ours_best ours_median < <(echo "$out" | sed -n 's/^rows wall ms: best \([0-9.]*\) median \([0-9.]*\).*/\1 \2/p')
echo "-- Debian's exiv2 -pa over the same files in one process (native), $runs runs:"
times=()
for _ in $(seq "$runs"); do
  s=$(date +%s%N); exiv2 -pa "$folder"/*.jpg >/dev/null 2>&1 || true; e=$(date +%s%N)
  times+=($(( (e - s) / 1000000 )))
done
read -r peer_best peer_median < <(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)] }')
echo "exiv2 -pa: best $peer_best ms, median $peer_median ms (${times[*]})"
awk -v ob="$ours_best" -v om="$ours_median" -v pb="$peer_best" -v pm="$peer_median" \
  'BEGIN { printf "rows / exiv2 -pa: best %.2f, median %.2f (target at most 1.1)\n", ob / pb, om / pm }'
echo "(load average after: $(cut -d' ' -f1-3 /proc/loadavg))"
