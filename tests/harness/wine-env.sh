# Sourced by the scripts that run our programs under Wine: the pieces of a
# private Wine session.
#   qm_wine_session_env DIR   exports WINEPREFIX=DIR/prefix, HOME=DIR/home
#                             and the Wine variables; makes the home
#   qm_start_display DIR      starts Xvfb (its number in DIR/display) and
#                             exports DISPLAY; QM_XVFB_PID holds its process
#   qm_make_prefix DIR        makes and sets up the prefix (DIR/*.log)
#   qm_test_prefix            marks a test prefix's user as one who has
#                             seen the welcome wizard
#   qm_clone_prefix FROM TO   copies session FROM's prefix into session TO
#                             in a moment (TO's home set up first)
#   qm_warm_up DIR            starts the prefix's system processes
#   qm_kept_session_env DIR   a user's session kept between runs (run.sh):
#                             DIR/prefix, made once, and DIR/home
#   qm_run_watched DIR COMMAND...
#                             runs a test program (a .exe under Wine) or
#                             script and returns its status, that of its
#                             Windows side when Wine killed its Linux side
qm_wine=/usr/lib/wine/wine64
qm_wineserver=/usr/lib/wine/wineserver

qm_wine_session_env() {
  local dir=$1
  export WINEPREFIX=$dir/prefix
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEARCH=win64
  # No Mono or Gecko installer dialogs while a prefix is made.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  # A home of its own: a trash folder (else Wine's "undoable" delete deletes
  # for good) and a null ALSA device (else no audio renderer).
  export HOME=$dir/home
  export XDG_DATA_HOME=$HOME/.local/share
  mkdir -p "$HOME/.local/share/Trash/files" "$HOME/.local/share/Trash/info"
  # No shader cache in a home that is thrown away: its writer thread runs at
  # the lowest priority, and the Linux side's exit waits for it, which on a
  # loaded machine outlasted the half second Wine's server allows once a
  # program's Windows side has ended.
  export MESA_SHADER_CACHE_DISABLE=true
  echo 'pcm.!default { type null }' >"$HOME/.asoundrc"
}

qm_start_display() {
  local dir=$1 n=
  # Xvfb takes a free display number itself and writes it to the file: a
  # number chosen here by looking for lock files could be taken by a run
  # started at the same moment.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  QM_XVFB_PID=$!
  for _ in $(seq 200); do
    [ -f "$dir/display" ] && read -r n <"$dir/display" && [[ $n =~ ^[0-9]+$ ]] && break
    n=
    kill -0 "$QM_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$n
}

qm_make_prefix() {
  local dir=$1 log=$1/wineboot.log attempt
  # The first command in a new prefix makes it (Wine runs wineboot --init
  # itself). An explicit `wineboot -i` on top started a second set of system
  # services beside the first: their drivers timed out one after another
  # with the service database locked, so no service (RpcSs, which the
  # running object table needs) could start during the run. A making that
  # failed (seen once on a loaded machine: "could not load kernel32.dll")
  # is thrown away and done again.
  for attempt in 1 2 3; do
    mkdir -p "$WINEPREFIX"
    if "$qm_wine" cmd /c exit >"$log" 2>&1 </dev/null &&
      [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
      break
    fi
    [ "$attempt" = 3 ] && break
    echo "the prefix was not made (attempt $attempt): made again" >>"$dir/prefix-retries.log"
    "$qm_wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  done
  # A crash ends the program with its status instead of hanging in winedbg;
  # windows are unmanaged (no window manager: DestroyWindow would take 2 s).
  "$qm_wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >>"$log" 2>&1 </dev/null
  "$qm_wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >>"$log" 2>&1 </dev/null
  "$qm_wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$log" 2>&1 </dev/null
  "$qm_wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$log" 2>&1 </dev/null
  # The audio devices' identities, written before any program opens sound:
  # programs that first open it at the same moment each wrote their own,
  # and the losers got AUDCLNT_E_DEVICE_INVALIDATED for their whole run.
  local flow
  for flow in 0 1; do
    "$qm_wine" reg add "HKCU\Software\Wine\Drivers\winealsa.drv\devices\\$flow,default" /v guid /t REG_BINARY \
      /d "5154414c534100000000000000000${flow}00" /f >>"$log" 2>&1 </dev/null
  done
  # Debian's Wine does not load its own fonts; the prefix gets copies.
  cp /usr/share/wine/fonts/tahoma*.ttf /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
}

# A test prefix's user has seen the welcome wizard: the program runs it at
# the first opening of the browser (modal, over everything) and a test that
# opens the browser would otherwise meet it. The tests of the wizard delete
# the value first; the end-to-end runs through run.sh's own launcher (a
# user's kept prefix) meet the wizard as a new user does.
qm_test_prefix() {
  "$qm_wine" reg add 'HKCU\Software\Quillmarten\Quillmarten 10' /v WELCOMEWIZARD10 /t REG_DWORD /d 0 /f \
    >>"$WINEPREFIX/../wineboot.log" 2>&1 </dev/null
}

# Wine's own libraries and programs (most of a prefix's 700 MB) are never
# written while a program runs: they are linked, the rest is copied. A
# program that replaces one of them deletes the link first and so never
# writes through to the prefix it came from.
#
# Not copied: the prefix's "wineserver" file, which names the folder under
# /tmp that holds the server's socket folder. Copied, every session of a run
# shared the template's, each session's socket folder named only by its
# prefix's inode; a new session whose prefix got the inode of one just
# removed could meet that session's server while it was still ending (it
# writes the registry out as it goes) and die with it, without a word.
# Left out, each session's first Wine command makes a folder of its own.
qm_clone_prefix() {
  local from=$1/prefix to=$2/prefix link target
  mkdir -p "$to"
  tar -C "$from" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs --exclude=./wineserver \
    -cf - . | tar -C "$to" -xf -
  cp -al "$from/drive_c/windows/system32" "$from/drive_c/windows/winsxs" "$to/drive_c/windows/"
  # The user's Desktop, Documents and the like are links into the home of
  # the session that made the prefix: they follow to this session's home.
  for link in "$to"/drive_c/users/*/*; do
    [ -L "$link" ] || continue
    target=$(readlink "$link")
    case $target in "$1/home"*) ln -sfn "$2/home${target#"$1/home"}" "$link" ;; esac
  done
}

qm_warm_up() {
  # Its output goes to a file: the system processes it starts inherit its
  # standard error, and a test's pipe would never see its end.
  "$qm_wine" cmd /c exit >"$1/warmup.log" 2>&1 </dev/null || true
}

# A user's session, kept between runs: the prefix (registry, settings) and a
# home of its own (the program's catalogue and thumbnail cache under its
# documents folder) stay in DIR. Deleted files go to the user's own trash,
# so the user's data folder (XDG_DATA_HOME) stays theirs, and Wine's menu
# builder is off so that it writes no menu entries or file associations
# into it. The prefix is made on the first run; a half-made one (no
# DIR/prefix-ready) is made again.
qm_kept_session_env() {
  local dir=$1 user_home=$HOME user_data=${XDG_DATA_HOME:-$HOME/.local/share}
  export WINEPREFIX=$dir/prefix
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEARCH=win64
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
  export HOME=$dir/home
  export XDG_DATA_HOME=$user_data
  mkdir -p "$HOME" "$XDG_DATA_HOME/Trash/files" "$XDG_DATA_HOME/Trash/info"
  # The user's own sound set-up; a machine without a sound card gets ALSA's
  # null device, without which the players cannot build a sound renderer.
  if [ -e "$user_home/.asoundrc" ]; then
    ln -sfn "$user_home/.asoundrc" "$HOME/.asoundrc"
  elif ! grep -qs '^ *[0-9]' /proc/asound/cards; then
    echo 'pcm.!default { type null }' >"$HOME/.asoundrc"
  fi
  if [ ! -f "$dir/prefix-ready" ]; then
    rm -rf "$WINEPREFIX"
    qm_make_prefix "$dir"
    touch "$dir/prefix-ready"
  fi
}

# Runs a test program (COMMAND a .exe: under Wine) or a script and returns
# its status. Once a process's last Windows thread has ended, Wine's server
# gives its Linux side about half a second to finish (the exit handlers of
# the Linux libraries it loaded: Mesa, GStreamer, ALSA) and then sends
# SIGKILL; a machine with several suites at once misses that. The test
# main's guard writes the status the Windows side ended with into DIR/ended
# (tests/support/test_guard.h), and that status stands. A program killed by
# its guard, or before its Windows side ended, has no such file and stays
# killed.
qm_run_watched() {
  local dir=$1 status ended= errexit=$-
  shift
  rm -f "$dir/ended"
  set +e
  case $1 in
    *.exe) QM_END_MARK="Z:${dir//\//\\}\\ended" "$qm_wine" "$@" ;;
    *) QM_END_MARK="Z:${dir//\//\\}\\ended" "$@" ;;
  esac
  status=$?
  [[ $errexit != *e* ]] || set -e
  local name=$1 word
  for word in "$@"; do case $word in *.exe) name=$word; break ;; esac; done
  name=$(basename "$name")
  # A program that died before it could say anything still gets a line
  # (0 and 1 are a test program's own results, said by its tests).
  if [ $status -ne 137 ]; then
    if [ $status -ge 128 ]; then
      echo "$name: ended by signal $((status - 128))" >&2
    elif [ $status -gt 1 ]; then
      echo "$name: ended with status $status" >&2
    fi
    return $status
  fi
  # The guard, a process of its own, writes the file just after the end.
  for _ in $(seq 100); do [ -s "$dir/ended" ] && break; sleep 0.1; done
  [ -s "$dir/ended" ] && read -r ended <"$dir/ended"
  if ! [[ $ended =~ ^[0-9]+$ ]]; then
    echo "$name: killed (SIGKILL) before its Windows side ended" >&2
    return $status
  fi
  # Linux keeps a status's low byte, as Wine gives it.
  status=$(( ended & 255 ))
  [ $status -ne 0 ] || [ "$ended" -eq 0 ] || status=1
  echo "$name: its Windows side ended with status $ended, then Wine's server killed its Linux side (the Linux libraries' exit took longer than the server waits)" >&2
  return $status
}
