#!/usr/bin/env bash
# outside-e2e.sh APP_DIR DRIVER WORKDIR [PART]: the built program as run.sh
# starts it (a Wine prefix and a display of its own, no test hooks), driven
# from another process by real input (outside_driver). PART (each a test of
# its own, so they run side by side):
#
# pictures (the default): a folder of three camera JPEGs: double click,
# next, previous, zoom, full screen and back, the quarter turn, brightness
# in the real dialog, Save. Then the saved file is read back by the host's
# tools: jpeginfo -c finds it whole, identify its sides turned, exiftool the
# camera's Exif still there, and it is brighter than the camera's picture.
# The driver's screenshots stay in WORKDIR/shots.
#
# video: other programs' files of each kind in a folder (ffmpeg's,
# GStreamer's MP4 muxer's, mkvmerge's), previewed in the browser (the MPEG-2
# ones played there by one click on the bar's Play button: the driver sees
# the clock move) and played in the viewer, stopped, sought, stepped, to
# their end and again, never without an answer from the program. The
# pictures it showed are matched with ffmpeg's own frames of the files, its
# clock read after Stop, and the graph that played each file is printed
# from the program's trace. The machine is asked first whether its own
# parser decodes MPEG-4 Part 2 (it does with GStreamer's libav plugins): the
# MPEG-4 AVI must then play whole through it, and otherwise its sound only.
# GST_PLUGIN_PATH naming a folder of such plugins (unpacked from their
# package) tries the first kind of machine without installing anything.
#
# subtitles: a folder of subtitled videos (tracks in Matroska and MP4, a
# file beside an AVI), each previewed in the browser and played there by one
# click on Play (its clock moves), then played in the viewer; its line is
# seen over the picture while it is due, and gone after.
#
# controls: the clock of an 8.02 s MPEG-1 file loaded, at its end and
# after Stop (the seek bar's fill gone with its knob), the video full
# screen, and the text a file that cannot be played shows (and no clock).
set -euo pipefail
app=$1 driver=$2 work=$3 part=${4:-pictures}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QM_OUTSIDE_SESSION:-}" ]; then
  # Its own display too: no other test's window can take its keyboard focus.
  export QM_OUTSIDE_SESSION=1
  unset DISPLAY
  exec "$here/../harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
export LC_ALL=C.UTF-8
for tool in jpeginfo identify exiftool convert compare ffmpeg mkvmerge gst-launch-1.0 tesseract; do
  command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
winpath() { echo "Z:${1//\//\\}"; }
failed=0
check() {  # name command...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi
}
has() { grep -q -- "$2" <<<"$1"; }
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
rm -rf "$work" && mkdir -p "$work"
shots=$work/shots

pictures_road() {
  local camera=${QM_FIXTURES:?QM_FIXTURES is not set}/ui/viewer/camera.jpg
  [ -f "$camera" ] || { echo "missing fixture: $camera"; exit 1; }
  mkdir -p "$work/pictures"
  for n in 1 2 3; do cp "$camera" "$work/pictures/p$n.jpg"; done
  /usr/lib/wine/wine64 "$driver" "$(winpath "$app/Quillmarten.exe")" "$(winpath "$work/pictures")" \
    "$(winpath "$shots")"
  local saved=$work/pictures/p1.jpg
  check "jpeginfo -c finds the saved file whole" bash -c "jpeginfo -c '$saved' | grep -q ' OK'"
  check "its sides are turned" test "$(identify -format '%w %h' "$saved")" = "480 640"
  check "the camera's Exif is kept" test "$(exiftool -s -s -s -Make -Model "$saved" | tr '\n' '|')" = "Quillcam|Frames E2E|"
  mean() { convert "$1" -format '%[fx:mean]' info:; }
  check "it is brighter than the camera's picture" \
    awk -v a="$(mean "$saved")" -v b="$(mean "$camera")" 'BEGIN { exit !(a > b + 0.05) }'
  check "the untouched pictures are unchanged" cmp -s "$camera" "$work/pictures/p2.jpg"
}

# The program's trace lines, appended whole to the file QM_DEBUG_TRACE names
# (the debugger's channel would cut long ones, and how long a line is
# depends on where the checkout lies). The driver's own errors go beside it.
traced() { grep -a '^Quillmarten ' "$1" | sed -e 's/^Quillmarten //'; }
run_driver() {  # mode folder trace
  local status=0
  rm -f "$3"
  QM_DEBUG_TRACE=$(winpath "$3") /usr/lib/wine/wine64 "$driver" "$1" "$(winpath "$app/Quillmarten.exe")" \
    "$(winpath "$2")" "$(winpath "$shots")" 2>"$3.stderr" || status=$?
  return $status
}
# What the clock in a kept picture of the bar's left end reads (its box is
# the top left of the picture, the buttons under it).
clock_text() {
  convert "$1" -crop 110x32+0+0 +repage -colorspace Gray -negate -resize 400% png:- | tesseract - - --psm 7 2>/dev/null |
    tr -d ' \n'
}

# A picture matches the frame of its own moment: the best of ffmpeg's frames
# by normalised cross-correlation; "at" is that frame's time.
best_match() {  # picture stem -> "correlation time"
  local pic=$1 stem=$2 f c best=-1 at=0
  convert "$pic" -alpha off -resize '64x48!' "$work/probe.png"
  for f in "$work/frames/${stem}"_*.png; do
    c=$(compare -metric NCC "$work/probe.png" "$f" null: 2>&1 || true)
    awk -v c="$c" -v b="$best" 'BEGIN { exit !(c > b) }' && { best=$c; at=${f##*_}; }
  done
  echo "$best $(awk -v n="${at%.png}" 'BEGIN { print (n - 1) * 0.2 }')"
}
# check_frame name picture stem lowest-time highest-time [least NCC]
check_frame() {
  local ncc at
  if [ ! -f "$2" ]; then check "$1 (no picture kept)" false; return; fi
  read -r ncc at <<<"$(best_match "$2" "$3")"
  check "$1 (NCC $ncc with ffmpeg's frame at $at s)" \
    awk -v c="$ncc" -v t="$at" -v lo="$4" -v hi="$5" -v b="${6:-0.8}" 'BEGIN { exit !(c > b && t >= lo && t <= hi) }'
}

# The road of a video. Each video is 3 s of 320x240 whose colours turn
# (100 degrees of hue a second), so that a picture matches the frames of its
# own moment and no others. The files are made by three programs: ffmpeg,
# GStreamer's MP4 muxer (the streams of ffmpeg's H.264 and AAC file, remuxed)
# and mkvmerge.
video_road() {
  local videos=$work/videos frames=$work/frames vshots=$shots
  mkdir -p "$videos" "$frames"
  local picture=(-f lavfi -i "testsrc2=s=320x240:r=25:d=3,hue=h=t*100") sound=(-f lavfi -i "sine=f=440:d=3")
  ff "${picture[@]}" "${sound[@]}" -c:v mpeg1video -q:v 3 -c:a mp2 -f mpeg "$videos/a_mpeg1.mpg"
  ff "${picture[@]}" "${sound[@]}" -c:v mjpeg -q:v 3 -c:a pcm_s16le "$videos/b_mjpeg.avi"
  ff "${picture[@]}" "${sound[@]}" -c:v mpeg4 -q:v 3 -c:a libmp3lame "$videos/c_mpeg4.avi"
  ff "${sound[@]}" "$videos/d_sound.wav"
  ff "${picture[@]}" "${sound[@]}" -c:v mpeg2video -q:v 3 -c:a mp2 -f vob "$videos/e_mpeg2.mpg"
  ff "${picture[@]}" -c:v libx264 -pix_fmt yuv420p "$videos/f_h264.mp4"
  ff "${picture[@]}" "${sound[@]}" -c:v libx264 -pix_fmt yuv420p -c:a aac "$work/h264_aac.mp4"
  gst-launch-1.0 -q filesrc location="$work/h264_aac.mp4" ! qtdemux name=d \
    d.video_0 ! queue ! h264parse ! mp4mux name=m ! filesink location="$videos/g_h264_aac.mp4" \
    d.audio_0 ! queue ! aacparse ! m. >/dev/null
  ff -i "$work/h264_aac.mp4" -map 0:v -c copy "$work/h264.h264"
  ff -i "$work/h264_aac.mp4" -map 0:a -c copy "$work/aac.adts"
  mkvmerge -q -o "$videos/h_h264_aac.mkv" --default-duration 0:25fps "$work/h264.h264" "$work/aac.adts"
  ff "${picture[@]}" "${sound[@]}" -c:v mpeg2video -q:v 3 -c:a mp2 "$videos/i_mpeg2.avi"
  check "GStreamer's muxer made its file" test -s "$videos/g_h264_aac.mp4"
  check "mkvmerge made its file" test -s "$videos/h_h264_aac.mkv"
  # ffmpeg's frames every 0.2 s, small: what the pictures are matched with.
  local v
  for v in a_mpeg1.mpg b_mjpeg.avi c_mpeg4.avi e_mpeg2.mpg f_h264.mp4 g_h264_aac.mp4 h_h264_aac.mkv i_mpeg2.avi; do
    ff -i "$videos/$v" -vf "fps=5:round=down,scale=64:48" "$frames/${v%%.*}_%02d.png"
  done
  # Whether the machine's own parser decodes MPEG-4 Part 2, asked of the
  # machine itself: it does where GStreamer's libav plugins are installed
  # (or GST_PLUGIN_PATH names a folder of them), and the MPEG-4 AVI then
  # plays whole through it; elsewhere its sound plays through our splitter.
  # The driver waits for its picture where the machine decodes it.
  local decodes probed=0 undecoded=c_mpeg4
  decodes=$(/usr/lib/wine/wine64 "$(dirname "$driver")/machine_video_probe.exe" "$(winpath "$videos/c_mpeg4.avi")" \
    2>"$work/probe.stderr" | tr -d '\r') || probed=$?
  check "the machine's parser was asked whether it decodes MPEG-4 Part 2 (${decodes:-no answer})" test $probed -le 1
  [ $probed = 0 ] && undecoded=
  export QM_MACHINE_DECODES_MPEG4=$([ -z "$undecoded" ] && echo 1 || echo 0)
  local trace=$work/video-trace.log status=0
  run_driver --video "$videos" "$trace" || status=$?
  check "the driver went the whole road of a video" test $status -eq 0

  echo "graphs that played the files:"
  traced "$trace" | sort -u | sed 's/^/  /'
  graph_of() { traced "$trace" | grep -a "video view: graph of .*$1" | tail -n 1; }
  check "MPEG-1 plays through our splitter and decoders" \
    has "$(graph_of a_mpeg1)" 'CMpegSourceFilter (ours), MPEG-1 Video Decoder (low merit) (ours)'
  check "the MPEG-2 program stream plays through our splitter and decoders" \
    has "$(graph_of e_mpeg2)" 'CMpegSourceFilter (ours), MPEG-2 Video Decoder (ours)'
  check "MPEG-2 in AVI plays through our splitter and decoders" \
    has "$(graph_of i_mpeg2)" 'CAviSourceFilter (ours), MPEG-2 Video Decoder (ours)'
  local f whole="b_mjpeg.avi g_h264_aac.mp4 h_h264_aac.mkv"
  [ -z "$undecoded" ] && whole+=" c_mpeg4.avi"
  for f in $whole; do
    check "$f, whose video our filters leave over, is played whole by the machine's, and the trace says why" \
      bash -c "grep -aq 'graph builder: .*$f: C[A-Za-z0-9]*SourceFilter (ours) left a video stream unrendered; .*read by File Source (Async.) (machine)' '$trace'"
  done
  if [ -n "$undecoded" ]; then
    check "the MPEG-4 AVI, which no filter here decodes, keeps its sound with our splitter" \
      has "$(graph_of c_mpeg4)" 'CAviSourceFilter (ours), MPEG-1 Audio Decoder (ours), Default DirectSound Device (machine)$'
    check "and the trace says our splitter left its video over, which no other source renders" \
      grep -aq 'graph builder: .*c_mpeg4.avi: CAviSourceFilter (ours) left a video stream unrendered; .*no other source renders it whole; read by CAviSourceFilter (ours)' "$trace"
  fi
  check "the H.264 file without sound falls back to the machine's filters, and the trace says why" \
    grep -aq 'graph builder: .*f_h264.mp4: CMP4SourceFilter (ours) could not render it' "$trace"

  local n=0
  for v in a_mpeg1 b_mjpeg c_mpeg4 d_sound e_mpeg2 f_h264 g_h264_aac h_h264_aac i_mpeg2; do
    for where in preview viewer; do
      local pic=$vshots/video_${where}_$n.png
      case $v in
        "$undecoded"|d_sound)
          # No decoder on the machine for MPEG-4 Part 2, and no video in the WAV.
          check "$v in the $where shows no picture (sound only)" test ! -f "$pic" ;;
        *) check_frame "$v in the $where shows its frame mid-play" "$pic" "$v" 0.2 3 ;;
      esac
    done
    case $v in
      "$undecoded"|d_sound) ;;
      *)
        check_frame "$v sought to the middle by the seek bar shows its middle" "$vshots/video_seek_$n.png" "$v" 0.8 2.2
        local clock
        clock=$(clock_text "$vshots/video_clock_stopped_$n.png")
        check "$v's clock after Stop reads the start ($clock)" has "$clock" '^00:00/00:0[23]' ;;
    esac
    n=$((n + 1))
  done
  for n in 0 8; do
    v=$( [ $n = 0 ] && echo a_mpeg1 || echo i_mpeg2 )
    check_frame "$v stepped while paused shows the next moment" "$vshots/video_step_$n.png" "$v" 0.8 2.4
  done
  # The machine's graph of a file of two streams, paused while it played,
  # stepped twice, played on to its end, stopped there and played again.
  n=6 v=g_h264_aac
  check_frame "$v stepped twice on the machine's graph shows a frame of the file" "$vshots/video_stepped_$n.png" "$v" 0 2.4
  check_frame "$v played on from the steps to its end shows its end" "$vshots/video_step_end_$n.png" "$v" 2.6 3
  check_frame "$v played again after Stop at its end shows its frame mid-play" "$vshots/video_replay_$n.png" "$v" 0.2 3
  check "every graph stopped when asked (the trace has no stop given up on)" \
    bash -c "! grep -aq 'did not stop within\|was not let go within' '$trace'"

  # The thumbnails: the items view's cells, found in the screenshot as the
  # runs of columns that differ from the view's background (their pitch
  # follows the skin and the view's settings); a video's thumbnail is a frame
  # of the file, the others their icons. A selected cell is wider, framed in
  # the selection's colour, which is shaved off.
  # The cells lie in rows 147 pixels apart (the view's pitch with this skin).
  local width row
  width=$(identify -format '%w' "$vshots/video_thumbnails.png")
  cells=()
  for row in 0 1; do
    mapfile -t -O "${#cells[@]}" cells < <(convert "$vshots/video_thumbnails.png" \
      -crop "${width}x90+0+$((15 + 147 * row))" +repage -scale "${width}x1!" -depth 8 txt:- |
      awk -F'[(),]' -v y=$((10 + 147 * row)) 'NR == 2 { r = $3; g = $4; b = $5 }
        NR > 1 { on = ($3 - r) ^ 2 + ($4 - g) ^ 2 + ($5 - b) ^ 2 > 100
                 if (on && !was) start = $1; if (!on && was) print start, $1 - start, y; was = on }')
  done
  check "the items view shows nine cells" test "${#cells[@]}" -eq 9
  n=0
  for v in a_mpeg1 b_mjpeg c_mpeg4 d_sound e_mpeg2 f_h264 g_h264_aac h_h264_aac i_mpeg2; do
    local x w y bar
    read -r x w y <<<"${cells[$n]:-0 1 0}"
    convert "$vshots/video_thumbnails.png" -crop "${w}x100+$x+$y" +repage -fuzz 8% -trim +repage \
      "$work/thumb_$n.png"
    case $v in
      "$undecoded"|d_sound) ;;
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
        local ncc at
        read -r ncc at <<<"$(best_match "$work/thumb_$n.png" "$v")"
        check "$v's thumbnail is a frame of the file (NCC $ncc with ffmpeg's frame at $at s)" \
          awk -v c="$ncc" -v b="$bar" 'BEGIN { exit !(c > b) }' ;;
    esac
    n=$((n + 1))
  done
}

# Subtitles over the video: a dark picture with a line due from 0.5 s to
# 3 s, in four files: ffmpeg's Matroska with MPEG-2 and an SRT track (our
# graph), with H.264, AAC and an ASS track and ffmpeg's MP4 with H.264, AAC
# and a timed-text track (the machine's graph), and an MJPEG AVI with an SRT
# file beside it. The pictures kept while the line is due and after it are
# searched for its light pixels (the picture itself has none).
subtitles_road() {
  local subtitled=$work/subtitled
  mkdir -p "$subtitled"
  printf '1\n00:00:00,500 --> 00:00:03,000\nSUBTITLE LINE\n\n' >"$work/line.srt"
  local dark=(-f lavfi -i "color=c=0x102040:s=320x240:r=25:d=6") sound=(-f lavfi -i "sine=f=440:d=6")
  ff "${dark[@]}" -i "$work/line.srt" -map 0 -map 1 -c:v mpeg2video -q:v 3 -c:s srt "$subtitled/film1.mkv"
  ff "${dark[@]}" "${sound[@]}" -i "$work/line.srt" -map 0 -map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -c:a aac \
    -c:s ass "$subtitled/film2.mkv"
  ff "${dark[@]}" "${sound[@]}" -i "$work/line.srt" -map 0 -map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -c:a aac \
    -c:s mov_text "$subtitled/film3.mp4"
  ff "${dark[@]}" "${sound[@]}" -c:v mjpeg -q:v 3 -c:a pcm_s16le "$subtitled/film4.avi"
  cp "$work/line.srt" "$subtitled/film4.srt"
  local trace=$work/subtitles-trace.log status=0
  run_driver --subtitles "$subtitled" "$trace" || status=$?
  check "the driver played the subtitled videos" test $status -eq 0
  echo "graphs that played the files:"
  traced "$trace" | grep -a 'graph of\|graph builder' | sort -u | sed 's/^/  /'
  # The preview's graph is the one with our presenter (the thumbnailer's has
  # the system's renderer).
  local film1
  film1=$(traced "$trace" | grep -a 'video view: graph of .*film1.mkv.*Video Renderer (presenter)' | tail -n 1)
  check "film1 plays through our presenter" has "$film1" 'Video Renderer (presenter) (ours)'
  check "film1's subtitle track goes to our subtitle renderer" has "$film1" 'Subtitle Renderer (ours)'
  # Which parser played them the builder's line says.
  check "film2 plays through the machine's parser with our splitter beside it for its subtitles" \
    grep -aq 'graph builder: .*film2.mkv: CMatroskaSourceFilter (ours) left a video stream unrendered; CMatroskaSourceFilter (ours) reads its subtitles; read by File Source (Async.) (machine)' "$trace"
  check "and so does film3" \
    grep -aq 'graph builder: .*film3.mp4: CMP4SourceFilter (ours) left a video stream unrendered; CMP4SourceFilter (ours) reads its subtitles; read by File Source (Async.) (machine)' "$trace"
  light() { convert "$1" -colorspace Gray -threshold 60% -format '%[fx:mean]' info: 2>/dev/null || echo -1; }
  local i during after
  for i in 0 1 2 3; do
    during=$(light "$shots/subtitles_during_$i.png") after=$(light "$shots/subtitles_after_$i.png")
    check "film$((i + 1)): the line is seen over the video while it is due (light share $during)" \
      awk -v l="$during" 'BEGIN { exit !(l > 0.001) }'
    check "film$((i + 1)): and gone after it (light share $after)" awk -v l="$after" 'BEGIN { exit !(l >= 0 && l < 0.0005) }'
  done
}

# The clock of an MPEG-1 file of 8.02 s (ffmpeg's, 8 s of video and 8.02 s
# of sound), full screen, and a file no reader takes.
controls_road() {
  local folder=$work/controls
  mkdir -p "$folder"
  ff -f lavfi -i "testsrc2=s=320x240:r=25:d=8" -f lavfi -i "sine=f=440:d=8" -c:v mpeg1video -q:v 3 -c:a mp2 \
    -f mpeg "$folder/eight.mpg"
  head -c 65536 /dev/urandom >"$folder/z_broken.avi"
  mkdir -p "$work/frames"
  ff -i "$folder/eight.mpg" -vf "fps=5:round=down,scale=64:48" "$work/frames/eight_%02d.png"
  local trace=$work/controls-trace.log status=0
  run_driver --controls "$folder" "$trace" || status=$?
  check "the driver went through the controls" test $status -eq 0
  local loaded ended stopped
  loaded=$(clock_text "$shots/controls_clock_loaded.png")
  ended=$(clock_text "$shots/controls_clock_end.png")
  stopped=$(clock_text "$shots/controls_clock_stopped.png")
  check "the loaded file's clock gives its length, 8 s ($loaded)" has "$loaded" '^00:0./00:08$'
  check "at its end the clock reads the end ($ended)" has "$ended" '^00:08/00:08$'
  check "after Stop the clock reads the start ($stopped)" has "$stopped" '^00:00/00:08$'
  # Taken while it plays, enlarged four times: a frame caught as it changes
  # scored 0.79 once.
  check_frame "the full-screen picture is the video's" "$shots/controls_full_screen.png" eight 0 8.1 0.7
  local text
  text=$(convert "$shots/controls_broken.png" -colorspace Gray -negate -resize 200% png:- | tesseract - - --psm 6 2>/dev/null)
  check "the broken file says it cannot be rendered ($(tr '\n' ' ' <<<"$text"))" grep -q 'Cannot render the file' <<<"$text"
}

case $part in
  pictures) pictures_road ;;
  video) video_road ;;
  subtitles) subtitles_road ;;
  controls) controls_road ;;
  *) echo "unknown part: $part"; exit 2 ;;
esac
exit $failed
