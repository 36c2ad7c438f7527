#!/usr/bin/env bash
# newuser-e2e.sh APP_DIR DRIVER WORKDIR MAIL_CLIENT_DLL BUILD_DIR: what a new
# user meets, through the program started as ./run.sh starts it
# (app/tools/run-program.sh, a kept data folder made afresh, no test hooks),
# driven from another process by real input (newuser_driver). Four runs on
# one data folder, as a user's runs are:
#  1. the welcome wizard shows once; the folder lists its zip archive, which
#     Enter and a double click open; Ctrl+L shows the folder in the system's
#     file manager; two pictures are put under the tag catalogue's root; the
#     close box closes;
#  2. the browser comes back as it was (not as a strip at the screen's edge);
#     with every file shown, a converted picture takes its place by name,
#     also after F5; the tag still holds both; one is taken off; E-mail says
#     that this system's mail layer cannot send them; Set as Wallpaper sets
#     the picture;
#  3. a viewer's caption shows a long name whole; a picture that appears
#     in the folder is listed in its sorted place (the folder still sorted by
#     name after run 2's F5);
#     the tag holds the one left; with a mail program registered (the test
#     mail client, which records what it is given) E-mail hands it over;
#  4. and 5. the wizard again (wizard_runs): other starts while it is open,
#     its last page, its shortcut choices in the options;
#  6. a new tag is named (the title and the address bar follow); a picture
#     is dragged onto a new subfolder's cell by a quick hand (only the
#     picture pressed on goes).
# Then the host checks what the runs left: the registry, the tag catalogue,
# the wallpaper file, the mail client's record, the shots (read by OCR where
# words are wanted), and that the runs made the next build do nothing.
set -euo pipefail
app=$1 driver=$2 work=$3 mail_client=$4 build=$5
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C.UTF-8
for tool in convert identify tesseract python3 ninja; do command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }; done
[ -f "$mail_client" ] || { echo "missing test mail client: $mail_client"; exit 1; }

rm -rf "$work" && mkdir -p "$work/cwd/pictures" "$work/xdg" "$work/shots"
pictures=$work/cwd/pictures
convert -size 640x480 xc:blue "$pictures/blue.jpg"
convert -size 640x480 xc:lime "$pictures/green.jpg"
convert -size 640x480 xc:red "$pictures/red.jpg"
convert -size 640x480 xc:cyan "$work/cwd/cyan.jpg"  # moved into the folder during run 3
long_name="a picture with a rather long name from the camera IMG_0001.jpg"
convert -size 640x480 xc:magenta "$pictures/$long_name"
python3 - "$pictures" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + "/arch.zip", "w") as z:
    z.write(sys.argv[1] + "/red.jpg", "inside.jpg")
EOF
cp "$mail_client" "$work/recmail.dll"  # not named mapi32.dll: Wine's MAPI32 would load itself as the client

data=$work/data
program_exe=$app/Quillmarten.exe
source "$here/kept-session.sh"
unset QM_MAPI_RECORD
e2e_session_start
user_value() {  # key-path value: a value of the user's registry as stored
  awk -v key="[$1]" -v name="\"$2\"=" 'index($0, key) == 1 { inside = 1; next } /^\[/ { inside = 0 }
       inside && index($0, name) == 1 { print substr($0, length(name) + 1) }' "$data/prefix/user.reg"
}
# Runs 4 and 5: a first start again, the record of the wizard taken away as
# for a user who never saw it. Run 4: while the wizard is open the program
# started on a picture hands it over, the picture shows, and the wizard is
# finished by hand with its tray box cleared (tray mode would keep the
# program running after its browser closes); its Quick Launch shortcut is
# made and the options show it. Run 5: "/Shutdown" ends the program while
# its wizard is open.
forget_wizard() {
  (
    qm_kept_session_env "$data"
    "$qm_wine" reg delete 'HKCU\Software\Quillmarten\Quillmarten 10' /v WELCOMEWIZARD10 /f
  ) >>"$work/reg.log" 2>&1 </dev/null
}
wizard_runs() {
  forget_wizard
  program=$(run_program "$work/run4.log" pictures)
  drive wizard pictures "$(winpath "$work/shots")" "$(winpath "$pictures/blue.jpg")" || failed=1
  check "run 4 ends when its browser closes" wait_gone "$program"
  flush_registry
  check "the wizard's Finish left tray mode off as chosen" test "$(user_value "$settings" TrayIcon)" = dword:00000000
  check "the wizard's Finish made the Quick Launch shortcut" \
    test -n "$(find "$data/prefix/drive_c/users" -path '*/Quick Launch/Launch Quillmarten 10.lnk' | head -n 1)"
  forget_wizard
  program=$(run_program "$work/run5.log" pictures)
  drive wizard-shutdown pictures "$(winpath "$work/shots")" || failed=1
  check "run 5 ends by \"/Shutdown\" with its wizard open" wait_gone "$program"
}
dry_build() { cmake --build "$build" --target Quillmarten -- -n 2>&1 | grep -v 'Re-checking globbed' || true; }
build_before=$(dry_build)

# Run 1: the first start.
program=$(run_program "$work/run1.log" pictures)
drive first pictures "$(winpath "$work/shots")" || failed=1
check "run 1 ends when its browser closes" wait_gone "$program"
flush_registry
settings='Software\\\\Quillmarten\\\\Quillmarten 10'
check "the wizard is recorded as seen (WELCOMEWIZARD10)" test "$(user_value "$settings" WELCOMEWIZARD10)" = dword:00000000
style=$(user_value "$settings" Style)
check "the close box left the browser in full mode (Style bit 0 set)" \
  bash -c '[[ $0 =~ ^dword:[0-9a-f]{8}$ ]] && (( 0x${0#dword:} % 2 == 1 ))' "$style"
# (Documents is a link to the home as Wine makes a prefix, or a folder of
# the prefix when wineboot made the profile first on a loaded machine)
tags=$(find "$data" -name Tag.qpo | head -n 1)
check "the tag catalogue was made in the data folder" test -s "$tags"
names=$(read_shot "$work/shots/newuser_2_items.png")
shot_height=$(identify -format %h "$work/shots/newuser_2_folder.png" 2>/dev/null || echo 40)
# The status bar's small grey words on the dark skin: stretched to black on white.
convert "$work/shots/newuser_2_folder.png" -crop "400x36+0+$((shot_height - 36))" +repage -colorspace Gray \
  -resize 300% -negate -normalize "$work/status.png" 2>/dev/null || true
status=$(OMP_THREAD_LIMIT=1 tesseract "$work/status.png" - --psm 6 2>/dev/null | tr '\n' ' ' || true)
echo "the folder's list reads: $names"
echo "the status bar reads: $status"
check "the folder's list shows arch.zip" bash -c '[[ $0 =~ arch\.\ ?zip ]]' "$names"
# (the reader takes this font's 5 for an S now and then)
check "the status bar counts five items" bash -c '[[ $0 =~ (^|[^0-9])[5S]\ ?items ]]' "$status"
check "a run leaves the next build nothing to do" test "$(dry_build)" = "$build_before"
echo "dry build after run 1: $(dry_build | tail -n 3)"

# Run 2: the restart.
program=$(run_program "$work/run2.log" pictures)
drive second pictures "$(winpath "$work/shots")" || failed=1
check "run 2 ends when its browser closes" wait_gone "$program"
flush_registry
wallpaper=$(user_value 'Control Panel\\\\Desktop' Wallpaper)
echo "wallpaper value: $wallpaper"
check "the registry's wallpaper names the program's picture" bash -c '[[ $0 == *"Wallpaper - Quillmarten.bmp"* ]]' "$wallpaper"
bmp=$(find "$data" -name '*Wallpaper - Quillmarten.bmp' | head -n 1)
check "the wallpaper file is green.jpg's picture" \
  test "$(convert "$bmp" -format '%[fx:mean.g>0.9 && mean.r<0.1 && mean.b<0.1]' info: 2>/dev/null)" = 1
check "blue.jpg is still on disk (taken off the tag only)" test -f "$pictures/blue.jpg"
refused_words=$(read_shot "$work/shots/newuser_6_email_refused.png")
echo "e-mail refusal reads: $refused_words"
check "the e-mail refusal reads as words" bash -c '[[ $0 == *"cannot be sent"* ]]' "$refused_words"

# Run 3: a mail program registered for the machine (the test client), as a
# user's mail program registers itself; it records what it is handed.
(
  qm_kept_session_env "$data"
  "$qm_wine" reg add 'HKLM\Software\Clients\Mail' /ve /d Recorder /f
  "$qm_wine" reg add 'HKLM\Software\Clients\Mail\Recorder' /v DLLPath /d "$(winpath "$work/recmail.dll")" /f
) >"$work/reg.log" 2>&1 </dev/null
export QM_MAPI_RECORD
QM_MAPI_RECORD=$(winpath "$work/mail.txt")
program=$(run_program "$work/run3.log" pictures)
drive third pictures "$(winpath "$work/shots")" "$(winpath "$work/cwd/cyan.jpg")" || failed=1
check "run 3 ends when its browser closes" wait_gone "$program"
unset QM_MAPI_RECORD
echo "mail record:"; cat "$work/mail.txt" 2>/dev/null || true
check "the mail program was handed one file" grep -q ' files=1 ' "$work/mail.txt"
check "the file handed over is green.jpg, and it exists" grep -q 'path=.*green\.jpg .*exists=1' "$work/mail.txt"
caption=$(read_shot "$work/shots/newuser_7_viewer.png" x34+0+0)
echo "the viewer's caption reads: $caption"
check "the viewer's caption shows the long name whole" bash -c '[[ $0 == *"camera IMG_0001"* ]]' "$caption"
dialog_words=$(read_shot "$work/shots/newuser_9_email_dialog.png")
echo "e-mail dialog reads: $dialog_words"
check "the e-mail dialog's count reads whole" bash -c '[[ $0 == *"Files to send: 1"* ]]' "$dialog_words"

wizard_runs
# Run 6: a tag named by hand, and a quick hand's drag.
tags_by_hand() {
  unset QM_MAPI_RECORD
  rm "$pictures/blue.tif"  # run 2's conversion: one blue picture, told by its colour
  program=$(run_program "$work/run6.log" pictures)
  drive tags pictures "$(winpath "$work/shots")" "$(winpath "$pictures")" || failed=1
  check "run 6 ends when its browser closes" wait_gone "$program"
  check "blue.jpg was moved into the folder it was dragged onto" test -f "$pictures/2024 trip/blue.jpg"
  check "it left its folder" test ! -e "$pictures/blue.jpg"
  check "the folder got nothing else" test "$(ls "$pictures/2024 trip")" = blue.jpg
  for name in cyan.jpg green.jpg red.jpg arch.zip; do check "$name stayed where it was" test -f "$pictures/$name"; done
}
tags_by_hand
exit $failed
