#!/usr/bin/env bash
# test-program.sh SESSIONS_DIR COMMAND [ARGS...]: runs one test program (a
# Windows .exe, under Wine) or test script in a Wine session of its own: a
# prefix copied from SESSIONS_DIR/template (made by the first test of a run),
# its own wineserver, display and home. No two test programs share a
# desktop, a registry, a temporary folder or a keyboard focus, so they run
# side by side without locks. The session is removed when the test ends;
# its exit code is the command's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-env.sh"
sessions=$1; shift
mkdir -p "$sessions"
template=$sessions/template

# The template: made once per run, by whichever test comes first.
if [ ! -f "$template/ready" ]; then
  exec 9>"$sessions/template.lock"
  flock 9
  if [ ! -f "$template/ready" ]; then
    rm -rf "$template"
    (
      qm_wine_session_env "$template"
      qm_make_prefix "$template"
      qm_test_prefix
      # The registry is written out when the server ends.
      "$qm_wineserver" -k >/dev/null 2>&1 || true
      "$qm_wineserver" -w >/dev/null 2>&1 || true
    )
    touch "$template/ready"
  fi
  exec 9>&-
fi

session=$(mktemp -d "$sessions/run.XXXXXX")
QM_XVFB_PID=
# The session is taken down in the background: stopping a wineserver takes
# most of a second, in which the next test can already start.
# The server has ended before its prefix goes, and with it the folder
# holding its socket folder (named in the prefix's "wineserver" file).
cleanup() {
  (
    # Each step is taken whatever the one before gave: a session whose
    # server has already ended fails "-k", and under the script's errexit
    # that left its Xvfb running for good (one a script test, every run).
    set +e
    "$qm_wineserver" -k
    "$qm_wineserver" -w
    [ -z "$QM_XVFB_PID" ] || kill "$QM_XVFB_PID"
    sockets=$(cat "$WINEPREFIX/wineserver") || true
    [[ $sockets =~ ^wine-[A-Za-z0-9]+$ ]] && rm -rf "${TMPDIR:-/tmp}/$sockets"
    rm -rf "$session"
  ) </dev/null >/dev/null 2>&1 &
}
trap cleanup EXIT
qm_wine_session_env "$session"
qm_clone_prefix "$template" "$session"
qm_start_display "$session"
qm_warm_up "$session"

qm_run_watched "$session" "$@"
