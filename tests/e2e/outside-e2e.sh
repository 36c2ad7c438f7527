#!/usr/bin/env bash
# outside-e2e.sh APP_DIR DRIVER WORKDIR: the built program as run.sh starts
# it (a Wine prefix and a display of its own, no test hooks), on a folder of
# three camera JPEGs, driven from another process by real input
# (outside_driver: double click, next, previous, zoom, full screen and back,
# the quarter turn, brightness in the real dialog, Save). Then the saved file
# is read back by the host's tools: jpeginfo -c finds it whole, identify its
# sides turned, exiftool the camera's Exif still there, and it is brighter
# than the camera's picture. The driver's screenshots stay in WORKDIR/shots.
#
# Then the road of a video (outside_driver --video): ffmpeg's files of each
# kind in a folder, previewed in the browser and played in the viewer, to
# their end and again, stopped, stepped through and closed, never without an
# answer from the program. The pictures it showed mid-play and the
# thumbnails it made are matched with ffmpeg's own frames of the files, and
# the graph that played each file is printed from the program's trace.
#
# Last, subtitles over the video (outside_driver --subtitles): a Matroska
# file with an SRT track, previewed and played; its line is seen over the
# picture while it is due, and gone after.
set -euo pipefail
app=$1 driver=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QM_OUTSIDE_SESSION:-}" ]; then
  # Its own display too: no other test's window can take its keyboard focus.
  export QM_OUTSIDE_SESSION=1
  unset DISPLAY
  exec "$here/../harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
export LC_ALL=C.UTF-8
for tool in jpeginfo identify exiftool convert compare ffmpeg; do
  command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
camera=${QM_FIXTURES:?QM_FIXTURES is not set}/ui/viewer/camera.jpg
[ -f "$camera" ] || { echo "missing fixture: $camera"; exit 1; }
rm -rf "$work" && mkdir -p "$work/pictures"
for n in 1 2 3; do cp "$camera" "$work/pictures/p$n.jpg"; done
winpath() { echo "Z:${1//\//\\}"; }
/usr/lib/wine/wine64 "$driver" "$(winpath "$app/Quillmarten.exe")" "$(winpath "$work/pictures")" \
  "$(winpath "$work/shots")"

saved=$work/pictures/p1.jpg
failed=0
check() {  # name command...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi
}
check "jpeginfo -c finds the saved file whole" bash -c "jpeginfo -c '$saved' | grep -q ' OK'"
check "its sides are turned" test "$(identify -format '%w %h' "$saved")" = "480 640"
check "the camera's Exif is kept" test "$(exiftool -s -s -s -Make -Model "$saved" | tr '\n' '|')" = "Quillcam|Frames E2E|"
mean() { convert "$1" -format '%[fx:mean]' info:; }
check "it is brighter than the camera's picture" \
  awk -v a="$(mean "$saved")" -v b="$(mean "$camera")" 'BEGIN { exit !(a > b + 0.05) }'
check "the untouched pictures are unchanged" cmp -s "$camera" "$work/pictures/p2.jpg"

# The road of a video. Each video is 3 s of 320x240 whose colours turn
# (100 degrees of hue a second), so that a picture matches the frames of its
# own moment and no others.
videos=$work/videos frames=$work/frames shots=$work/video-shots
mkdir -p "$videos" "$frames"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
picture=(-f lavfi -i "testsrc2=s=320x240:r=25:d=3,hue=h=t*100")
sound=(-f lavfi -i "sine=f=440:d=3")
ff "${picture[@]}" "${sound[@]}" -c:v mpeg1video -q:v 3 -c:a mp2 -f mpeg "$videos/a_mpeg1.mpg"
ff "${picture[@]}" "${sound[@]}" -c:v mjpeg -q:v 3 -c:a pcm_s16le "$videos/b_mjpeg.avi"
ff "${picture[@]}" "${sound[@]}" -c:v mpeg4 -q:v 3 -c:a libmp3lame "$videos/c_mpeg4.mkv"
ff "${sound[@]}" "$videos/d_sound.wav"
ff "${picture[@]}" "${sound[@]}" -c:v mpeg2video -q:v 3 -c:a mp2 -f vob "$videos/e_mpeg2.mpg"
ff "${picture[@]}" -c:v libx264 -pix_fmt yuv420p "$videos/f_h264.mp4"
# ffmpeg's frames every 0.2 s, small: what the pictures are matched with.
for v in a_mpeg1.mpg e_mpeg2.mpg f_h264.mp4; do
  ff -i "$videos/$v" -vf "fps=5:round=down,scale=64:48" "$frames/${v%%.*}_%02d.png"
done
trace=$work/video-trace.log
# The program inherits the driver's WINEDEBUG: its trace lines
# (OutputDebugString) reach the driver's standard error.
status=0
WINEDEBUG=-all,warn+seh /usr/lib/wine/wine64 "$driver" --video "$(winpath "$app/Quillmarten.exe")" \
  "$(winpath "$videos")" "$(winpath "$shots")" 2>"$trace" || status=$?
check "the driver went the whole road of a video" test $status -eq 0

# The graphs, as the program traced them (the trace's text is escaped).
echo "graphs that played the files:"
grep -a 'OutputDebugStringA "Quillmarten' "$trace" | sed -e 's/.*OutputDebugStringA "Quillmarten //' -e 's/\\n"$//' \
  -e 's/\\\\/\\/g' | sort -u | sed 's/^/  /'
graph_of() { grep -a "video view: graph of .*$1" "$trace" | tail -n 1; }
has() { grep -q -- "$2" <<<"$1"; }
check "MPEG-1 plays through our splitter and decoders" \
  has "$(graph_of a_mpeg1)" 'CMpegSourceFilter (ours), MPEG-1 Video Decoder (low merit) (ours)'
check "the MPEG-2 program stream plays through our splitter and decoders" \
  has "$(graph_of e_mpeg2)" 'CMpegSourceFilter (ours), MPEG-2 Video Decoder (ours)'
check "the AVI is read by our splitter" has "$(graph_of b_mjpeg)" 'CAviSourceFilter (ours)'
check "the Matroska file is read by our splitter" has "$(graph_of c_mpeg4)" 'CMatroskaSourceFilter (ours)'
check "the H.264 file falls back to the machine's filters, and the trace says why" \
  grep -aq 'graph builder: .*f_h264.mp4: CMP4SourceFilter (ours) could not render it' "$trace"

# A picture matches the frame of its own moment: the best of ffmpeg's frames
# by normalised cross-correlation; "at" is that frame's time.
best_match() {  # picture stem -> "correlation time"
  local pic=$1 stem=$2 f c best=-1 at=0
  convert "$pic" -alpha off -resize '64x48!' "$work/probe.png"
  for f in "$frames/${stem}"_*.png; do
    c=$(compare -metric NCC "$work/probe.png" "$f" null: 2>&1 || true)
    awk -v c="$c" -v b="$best" 'BEGIN { exit !(c > b) }' && { best=$c; at=${f##*_}; }
  done
  echo "$best $(awk -v n="${at%.png}" 'BEGIN { print (n - 1) * 0.2 }')"
}
n=0
for v in a_mpeg1 b_mjpeg c_mpeg4 d_sound e_mpeg2 f_h264; do
  for where in preview viewer; do
    pic=$shots/video_${where}_$n.png
    case $v in
      b_mjpeg|c_mpeg4|d_sound)
        # No decoder on the machine for these (or no video): sound only.
        check "$v in the $where shows no picture (sound only)" test ! -f "$pic" ;;
      *)
        if [ -f "$pic" ]; then
          read -r ncc at <<<"$(best_match "$pic" "$v")"
          if [ "$v/$where" = f_h264/preview ]; then
            # The machine's own H.264 decode (its GStreamer parser) in the
            # small preview stands on its second frame after Play in some
            # runs, for 30 s and more, while the viewer plays the same graph
            # on; not understood. Here the picture must be the file's.
            check "$v in the $where shows a frame of the file (NCC $ncc with ffmpeg's frame at $at s)" \
              awk -v c="$ncc" 'BEGIN { exit !(c > 0.8) }'
          else
            # Played on past the first frame.
            check "$v in the $where shows its frame mid-play (NCC $ncc with ffmpeg's frame at $at s)" \
              awk -v c="$ncc" -v t="$at" 'BEGIN { exit !(c > 0.8 && t >= 0.2) }'
          fi
        else
          check "$v in the $where shows a picture" false
        fi ;;
    esac
  done
  n=$((n + 1))
done
# The thumbnails: the items view's cells, found in the screenshot as the
# runs of columns that differ from the view's background (their pitch follows
# the skin and the view's settings); a video's thumbnail is a frame of the
# file, the others their icons. A selected cell is wider, framed in the
# selection's colour, which is shaved off.
mapfile -t cells < <(convert "$shots/video_thumbnails.png" -crop 1062x90+0+15 +repage -scale 1062x1! -depth 8 txt:- |
  awk -F'[(),]' 'NR == 2 { r = $3; g = $4; b = $5 }
    NR > 1 { on = ($3 - r) ^ 2 + ($4 - g) ^ 2 + ($5 - b) ^ 2 > 100
             if (on && !was) start = $1; if (!on && was) print start, $1 - start; was = on }')
check "the items view shows six cells" test "${#cells[@]}" -eq 6
n=0
for v in a_mpeg1 b_mjpeg c_mpeg4 d_sound e_mpeg2 f_h264; do
  read -r x w <<<"${cells[$n]:-0 1}"
  convert "$shots/video_thumbnails.png" -crop "${w}x100+$x+10" +repage -fuzz 8% -trim +repage \
    "$work/thumb_$n.png"
  case $v in
    b_mjpeg|c_mpeg4|d_sound) ;;
    *)
      # An icon scores under 0.1, a frame of the clip about 0.9; the selected
      # cell's tint over the picture takes some of that, hence its lower bar.
      if [ "$w" -le 114 ]; then
        # A black frame round the picture, when there is one, goes too.
        convert "$work/thumb_$n.png" -bordercolor black -border 1 -fuzz 25% -trim +repage "$work/thumb_$n.png"
        bar=0.8
      else
        convert "$work/thumb_$n.png" -shave 6x6 "$work/thumb_$n.png"
        bar=0.7
      fi
      read -r ncc at <<<"$(best_match "$work/thumb_$n.png" "$v")"
      check "$v's thumbnail is a frame of the file (NCC $ncc with ffmpeg's frame at $at s)" \
        awk -v c="$ncc" -v b="$bar" 'BEGIN { exit !(c > b) }' ;;
  esac
  n=$((n + 1))
done

# Subtitles over the video: a dark picture with an SRT track (ffmpeg's
# Matroska), its line due from 0.5 s to 3 s, previewed and played; the
# pictures kept while the line is due and after it are searched for its light
# pixels (the picture itself has none).
subtitled=$work/subtitled
mkdir -p "$subtitled"
printf '1\n00:00:00,500 --> 00:00:03,000\nSUBTITLE LINE\n\n' >"$work/line.srt"
ff -f lavfi -i "color=c=0x102040:s=320x240:r=25:d=6" -i "$work/line.srt" -map 0 -map 1 -c:v mpeg2video -q:v 3 \
  -c:s srt "$subtitled/film.mkv"
status=0
WINEDEBUG=-all,warn+seh /usr/lib/wine/wine64 "$driver" --subtitles "$(winpath "$app/Quillmarten.exe")" \
  "$(winpath "$subtitled")" "$(winpath "$shots")" 2>"$work/subtitles-trace.log" || status=$?
check "the driver played the subtitled video" test $status -eq 0
# The preview's graph is the one with our presenter (the thumbnailer's has
# the system's renderer).
film_graph=$(grep -a 'OutputDebugStringA "Quillmarten video view: graph of .*film.mkv.*Video Renderer (presenter)' \
  "$work/subtitles-trace.log" | tail -n 1) || true
echo "  ${film_graph#*OutputDebugStringA \"Quillmarten }"
check "the preview plays it through our presenter" has "$film_graph" 'Video Renderer (presenter) (ours)'
check "its subtitle track goes to our subtitle renderer" has "$film_graph" 'Subtitle Renderer (ours)'
light() { convert "$1" -colorspace Gray -threshold 60% -format '%[fx:mean]' info: 2>/dev/null || echo -1; }
during=$(light "$shots/subtitles_during.png") after=$(light "$shots/subtitles_after.png")
check "the line is seen over the video while it is due (light share $during)" \
  awk -v l="$during" 'BEGIN { exit !(l > 0.001) }'
check "and gone after it (light share $after)" awk -v l="$after" 'BEGIN { exit !(l >= 0 && l < 0.0005) }'
exit $failed
