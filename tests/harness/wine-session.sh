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
  # Xvfb takes a free display number itself and writes it to the file: a
  # number chosen here by looking for lock files could be taken by a run
  # started at the same moment.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$prefix_dir/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  n=
  for _ in $(seq 200); do
    read -r n <"$prefix_dir/display" && [[ $n =~ ^[0-9]+$ ]] && break
    n=
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$n" ] || { echo "wine-session: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$n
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
