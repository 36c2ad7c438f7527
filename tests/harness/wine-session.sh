#!/usr/bin/env bash
# wine-session.sh PREFIX_DIR COMMAND...: runs COMMAND with a private Wine
# prefix made for this run, a wineserver kept alive for the whole run, and a
# virtual display from Xvfb when no DISPLAY is set. Everything started here is
# stopped when COMMAND ends; the command's exit code is returned.
set -euo pipefail
prefix_dir=$1; shift
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

export WINEPREFIX=$prefix_dir/prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Each run has its own HOME: a trash folder (else Wine's "undoable" delete
# deletes for good) and a null ALSA device (else no audio renderer).
export HOME=$prefix_dir/home
export XDG_DATA_HOME=$HOME/.local/share
rm -rf "$prefix_dir"
mkdir -p "$HOME/.local/share/Trash/files" "$HOME/.local/share/Trash/info"
echo 'pcm.!default { type null }' > "$HOME/.asoundrc"

xvfb_pid=
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    export DISPLAY=:$n
    break
  done
fi

mkdir -p "$WINEPREFIX"
"$wineserver" -p
# The first command in a new prefix makes it (Wine runs wineboot --init
# itself). An explicit `wineboot -i` on top started a second set of system
# services beside the first: their drivers timed out one after another with
# the service database locked, so no service (RpcSs, which the running
# object table needs) could start during the run.
"$wine" cmd /c exit >"$prefix_dir/wineboot.log" 2>&1 </dev/null || true
# A crash ends the program with its status instead of hanging in winedbg;
# windows are unmanaged (no window manager: DestroyWindow would take 2 s).
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >>"$prefix_dir/wineboot.log" 2>&1 </dev/null
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >>"$prefix_dir/wineboot.log" 2>&1 </dev/null
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$prefix_dir/wineboot.log" 2>&1 </dev/null
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$prefix_dir/wineboot.log" 2>&1 </dev/null
# Debian's Wine does not load its own fonts; the prefix gets copies.
cp /usr/share/wine/fonts/tahoma*.ttf /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
# Warm-up whose output goes to a file: system processes inherit its stderr.
"$wine" cmd /c exit >"$prefix_dir/warmup.log" 2>&1 </dev/null || true

set +e
"$@"
status=$?
set -e
exit $status
