#!/usr/bin/env bash
# shell-e2e.sh APP_EXE DRIVER WORKDIR: the program started as ./run.sh starts
# it (app/tools/run-program.sh, with no test hooks), given host paths, and
# driven from another process in the same Wine session by real input
# (shell_driver). Two runs share one kept data folder, as a user's runs do:
#  1. `run-program.sh pictures` from a working folder, a relative Unix path:
#     the browser shows the folder, its context and View menus read as words,
#     Find shows its results, compact mode's Folders opens the floating
#     folders window, disc mode says once that there is no recorder and its
#     strip reads Burn and Cancel;
#  2. `run-program.sh /abs/path/p2.jpg`: a viewer shows the picture.
# Then the host checks that the prefix was made once and kept, the settings
# of run 1 (compact mode) are in its registry, the catalogue lies in the data
# folder, and nothing was written into the working folder.
set -euo pipefail
app=$1 driver=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C.UTF-8
camera=${QM_FIXTURES:?QM_FIXTURES is not set}/ui/viewer/camera.jpg
[ -f "$camera" ] || { echo "missing fixture: $camera"; exit 1; }
for tool in convert tesseract; do command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }; done

rm -rf "$work" && mkdir -p "$work/cwd/pictures" "$work/xdg" "$work/shots"
for n in 1 2 3; do cp "$camera" "$work/cwd/pictures/p$n.jpg"; done
data=$work/data
program_exe=$app
source "$here/kept-session.sh"
e2e_session_start
cwd_before=$(cd "$work/cwd" && find . | sort)

# Run 1: a folder, as a relative Unix path.
program=$(run_program "$work/run1.log" pictures)
drive browser pictures "$(winpath "$work/shots")" || failed=1
check "run 1 ends when its windows close" wait_gone "$program"
check "the prefix was made in the data folder" test -f "$data/prefix-ready" -a -d "$data/prefix/drive_c"
touch "$data/prefix/drive_c/kept-marker"
flush_registry
style() {  # the program's "Style" setting as its registry key holds it
  awk '/^\[Software\\\\Quillmarten\\\\Quillmarten 10\]/ { key = 1; next } /^\[/ { key = 0 }
       key && /^"Style"=dword:/ { sub(/^"Style"=dword:/, ""); print }' "$data/prefix/user.reg"
}
style_value=$(style)
check "run 1's compact mode (Style bit 0 clear) is in the kept registry" \
  bash -c '[[ $0 =~ ^[0-9a-f]{8}$ ]] && (( 0x$0 % 2 == 0 ))' "$style_value"
# (under the home, or the prefix's own Documents when wineboot made the
# profile before its link on a loaded machine)
check "the catalogue lies in the data folder" bash -c '[ -n "$(find "$0" -name "*.qdb" -print -quit)" ]' "$data"

# What the menus and the disc strip say, read off the screen by OCR.
menu_context=$(read_shot "$work/shots/shell_menu_context.png")
menu_view=$(read_shot "$work/shots/shell_menu_view.png")
disc_strip=$(read_shot "$work/shots/shell_6_disc_mode.png" x90+0+0)
echo "context menu: $menu_context"
echo "View menu: $menu_view"
echo "disc strip: $disc_strip"
check "the context menu shows words, no shortcut after a bar, no raw key" \
  bash -c '[[ $0 == *Delete* && $0 != *"|"* && $0 != *ID_* ]]' "$menu_context"
check "the View menu has no stray underline" bash -c '[[ $0 == *"Status Bar"* && $0 != *_* ]]' "$menu_view"
check "the disc strip's Burn and Cancel read as text" bash -c '[[ $0 == *Burn* && $0 == *Cancel* ]]' "$disc_strip"

# Run 2: a file, as an absolute Unix path, in the same kept session.
program=$(run_program "$work/run2.log" "$work/cwd/pictures/p2.jpg")
drive viewer p2.jpg "$(winpath "$work/shots")" || failed=1
check "run 2 ends when its windows close" wait_gone "$program"
check "the prefix was kept, not made again" test -f "$data/prefix/drive_c/kept-marker"
check "nothing was written into the working folder" test "$(cd "$work/cwd" && find . | sort)" = "$cwd_before"
exit $failed
