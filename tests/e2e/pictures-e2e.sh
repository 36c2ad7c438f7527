#!/usr/bin/env bash
# pictures-e2e.sh APP_DIR DRIVER WORKDIR: what a new user meets with camera
# pictures, through the built program as run.sh starts it (a fresh Wine
# prefix: the first start; a display of its own; no test hooks), driven from
# another process by real input (pictures_driver). The pictures are camera
# JPEGs made here by ImageMagick and exiftool, with the Exif a camera writes:
# a1.jpg taken with the camera turned (orientation 6, with an Exif thumbnail
# of four coloured quarters), a2 (6000 x 4000) to a4 upright. Afterwards the host's tools
# read the files and the driver's screenshots (WORKDIR/shots):
#   - the properties pane showed a1's Exif rows at the first start;
#   - Convert wrote a4.tif (the driver saw it listed without F5);
#   - a1.jpg, turned upright, is stored 960 x 1280 with orientation 1 and
#     its thumbnail turned, its Exif kept;
#   - the adjustment dialog's live preview and the save question left the
#     picture painted in the viewer around them;
#   - No kept a2.jpg as it was, Yes wrote a3.jpg brighter with its Exif, and
#     with "Ask before saving an edited picture" cleared a4.jpg was written
#     at once, brighter, with its Exif.
set -euo pipefail
app=$1 driver=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QM_PICTURES_SESSION:-}" ]; then
  # Its own prefix and display: no other test's window can take the focus.
  export QM_PICTURES_SESSION=1
  unset DISPLAY
  exec "$here/../harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
export LC_ALL=C.UTF-8
for tool in convert identify exiftool jpeginfo tesseract; do
  command -v $tool >/dev/null || { echo "missing tool: $tool (third_party/install-packages.sh installs it)"; exit 1; }
done
rm -rf "$work" && mkdir -p "$work/pictures" "$work/originals"
cd "$work/originals"
# Four quarters (red, lime, blue, yellow in reading order) tell a turn.
convert -size 1280x960 xc:red -fill lime -draw "rectangle 640,0 1279,479" -fill blue -draw "rectangle 0,480 639,959" \
  -fill yellow -draw "rectangle 640,480 1279,959" -sampling-factor 2x2 -quality 90 a1.jpg
# A 24-megapixel picture, shown from a reduced decode.
convert -size 6000x4000 gradient:gold-teal -fill navy -draw "rectangle 400,400 1999,1399" -sampling-factor 2x2 -quality 90 a2.jpg
convert -size 1280x960 gradient:orange-purple -fill white -draw "circle 640,480 640,200" -quality 90 a3.jpg
convert -size 1280x960 gradient:skyblue-darkgreen -fill black -draw "rectangle 900,100 1199,399" -quality 90 a4.jpg
for n in 1 2 3 4; do
  convert a$n.jpg -resize 160x120 -quality 90 thumb$n.jpg
  exiftool -q -overwrite_original -Make="NIKON CORPORATION" -Model="COOLPIX E2E$n" -Software="Ver.1.0$n" \
    -DateTimeOriginal="2024:06:0$n 09:30:00" -ExposureTime=1/250 -FNumber=5.6 -ISO=200 -FocalLength=35 \
    -ExifImageWidth=$(identify -format %w a$n.jpg) -ExifImageHeight=$(identify -format %h a$n.jpg) -Orientation#=$([ $n = 1 ] && echo 6 || echo 1) \
    "-ThumbnailImage<=thumb$n.jpg" a$n.jpg
  rm thumb$n.jpg
  cp a$n.jpg "$work/pictures/"
done
cd "$work"
winpath() { echo "Z:${1//\//\\}"; }
status=0
/usr/lib/wine/wine64 "$driver" "$(winpath "$app/Quillmarten.exe")" "$(winpath "$work/pictures")" \
  "$(winpath "$work/shots")" || status=1

failed=0
check() {  # name command...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi
}
shots=$work/shots
pics=$work/pictures
tag() { exiftool -n -s3 -"$2" "$pics/$1"; }

# The properties pane at the first start: the Exif group's rows are there
# (read from the screen: the rows' part of the pane, magnified for the
# reader; one thread, as the reader's thread pool crawls on a loaded machine).
convert "$shots/pictures_1_properties.png" -crop 400x420+0+0 +repage -resize 300% -colorspace Gray -negate \
  "$work/properties.png" 2>/dev/null || true
OMP_THREAD_LIMIT=1 tesseract "$work/properties.png" "$work/properties" --psm 6 >/dev/null 2>&1 || true
seen=$(tr -s ' \n' ' ' < "$work/properties.txt" 2>/dev/null || true)
echo "properties pane read as: $seen"
for word in NIKON E2E1 2024; do
  check "the properties pane shows the Exif's $word at the first start" grep -q "$word" <<< "$seen"
done

check "Convert wrote a4.jpg as a 1280 x 960 TIFF beside it" \
  test "$(identify -format '%m %w %h' "$pics/a4.tif" 2>/dev/null)" = "TIFF 1280 960"

# The sideways picture, turned upright in its file.
check "a1.jpg is whole" bash -c "jpeginfo -c '$pics/a1.jpg' | grep -q ' OK'"
check "a1.jpg is stored upright, 960 x 1280" test "$(identify -format '%w %h' "$pics/a1.jpg")" = "960 1280"
check "its Exif orientation now says the pixels are upright" test "$(tag a1.jpg EXIF:Orientation)" = 1
check "its Exif pixel sizes follow" test "$(tag a1.jpg ExifImageWidth)x$(tag a1.jpg ExifImageHeight)" = 960x1280
check "its camera's Exif is kept" test "$(tag a1.jpg Model)" = "COOLPIX E2E1"
quarter() {  # FILE X Y: the colour there as RGB bits
  convert "$1" -format "%[fx:round(p{$2,$3}.r)]%[fx:round(p{$2,$3}.g)]%[fx:round(p{$2,$3}.b)]" info:
}
exiftool -b -ThumbnailImage "$pics/a1.jpg" > "$work/a1-thumb.jpg"
check "its Exif thumbnail is turned with it" test \
  "$(identify -format '%wx%h' "$work/a1-thumb.jpg") $(quarter "$work/a1-thumb.jpg" 30 40) $(quarter "$work/a1-thumb.jpg" 90 40)" \
  = "120x160 001 100"
check "its pixels are turned: the red quarter is at the top right" test \
  "$(quarter "$pics/a1.jpg" 240 320) $(quarter "$pics/a1.jpg" 720 320)" = "001 100"

# The viewer paints the picture while a dialog is up: a band of the shot
# beside the dialog (left of it, at its middle height).
band() {  # SHOT RECT-NAME: the mean of a band left of the dialog
  local x y w h
  read -r _ x y w h < <(grep "^$2 " "$shots/rects.txt" | tail -1)
  local left=$((x / 3)) width=$((x / 3)) top=$((y + h / 4)) height=$((h / 2))
  convert "$shots/$1" -crop "${width}x${height}+${left}+${top}" +repage -format '%[fx:mean]\n' info:
}
read -r before_mean < <(band pictures_4_before.png pictures_5_preview.png)
read -r preview_mean < <(band pictures_5_preview.png pictures_5_preview.png)
read -r question_mean < <(band pictures_6_question.png pictures_6_question.png)
echo "band means: before $before_mean, live preview $preview_mean, behind the question $question_mean"
# A view that paints nothing shows its grey background there (about 0.31),
# darker than the picture before the edit.
check "the live preview shows the brighter picture in the viewer" \
  awk -v a="$preview_mean" -v b="$before_mean" 'BEGIN { exit !(a > b + 0.05) }'
check "the edited picture stays painted behind the save question" \
  awk -v a="$question_mean" -v b="$preview_mean" 'BEGIN { d = a - b; exit !(d < 0.03 && d > -0.03) }'

# The answers and the setting.
mean() { convert "$1" -format '%[fx:mean]' info:; }
brighter() { awk -v a="$(mean "$pics/$1")" -v b="$(mean "$work/originals/$1")" 'BEGIN { exit !(a > b + 0.05) }'; }
check "No left a2.jpg as it was" cmp -s "$pics/a2.jpg" "$work/originals/a2.jpg"
for f in a3.jpg a4.jpg; do
  what=$([ $f = a3.jpg ] && echo "Yes wrote" || echo "with asking off the edit wrote")
  check "$what $f brighter" brighter $f
  check "$what $f whole" bash -c "jpeginfo -c '$pics/$f' | grep -q ' OK'"
  check "$what $f with its camera's Exif" test "$(tag $f Model) $(tag $f DateTimeOriginal)" = \
    "COOLPIX E2E${f:1:1} 2024:06:0${f:1:1} 09:30:00"
done
[ $status -eq 0 ] || echo "FAIL the driver saw a step fail (above)"
[ $status -eq 0 ] && [ $failed -eq 0 ]
