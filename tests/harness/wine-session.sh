#!/usr/bin/env bash
# wine-session.sh PREFIX_DIR COMMAND...: runs COMMAND with a private Wine
# prefix made for this run, a wineserver kept alive for the whole run, and a
# virtual display from Xvfb when no DISPLAY is set. Everything started here is
# stopped when COMMAND ends; the command's exit code is returned.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-env.sh"
prefix_dir=$1; shift
rm -rf "$prefix_dir"
qm_wine_session_env "$prefix_dir"

QM_XVFB_PID=
cleanup() {
  "$qm_wineserver" -k >/dev/null 2>&1 || true
  [ -n "$QM_XVFB_PID" ] && kill "$QM_XVFB_PID" >/dev/null 2>&1 || true
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || qm_start_display "$prefix_dir"

mkdir -p "$WINEPREFIX"
"$qm_wineserver" -p
qm_make_prefix "$prefix_dir"
qm_test_prefix
qm_warm_up "$prefix_dir"

set +e
"$@"
status=$?
set -e
exit $status
