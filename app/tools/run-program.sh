#!/usr/bin/env bash
# run-program.sh PROGRAM.exe [file or folder...]: starts the built program
# under Wine as a user runs it (run.sh builds it first, then comes here).
#  - Host paths among the arguments (a file or folder that exists, or any
#    argument with a slash that is no switch of the program) are given to
#    the program as Wine sees them: ~/Pictures becomes Z:\home\me\Pictures.
#    Windows paths (C:\..., Z:\...) and the program's switches pass as they are.
#  - The Wine prefix, with the program's settings, skin and language
#    choices, and a home of its own, with the catalogue and the thumbnail
#    cache, are kept between runs in the user's data folder:
#    ${QM_DATA:-${XDG_DATA_HOME:-~/.local/share}/quillmarten}. Only the tests
#    use throw-away prefixes.
#  - The program starts in that home, so that a file saved under a bare name
#    (a disc image's "Untitled") lands there, not in the checkout.
#  - Without a DISPLAY it gets a virtual one (Xvfb) for its run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/harness/wine-env.sh"
program=$1; shift

# The program's switches, compared without regard to case as it does.
switches=" /app.dat /skin.dat /shrink /crop /shutdown /install /uninstall /email /trayicon /acquire /print "
windows_argument() {
  local a=$1 lower=${1,,} abs
  if [[ $switches == *" $lower "* ]] || [[ $a == *\\* ]] || [[ $a =~ ^[A-Za-z]: ]]; then
    printf '%s' "$a"
  elif [ -e "$a" ] || [[ $a == */* ]]; then
    abs=$(realpath -m -s -- "$a")
    printf 'Z:%s' "${abs//\//\\}"
  else
    printf '%s' "$a"
  fi
}
args=()
for a in "$@"; do args+=("$(windows_argument "$a")"); done
program=$(windows_argument "$program")

data=${QM_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quillmarten}
mkdir -p "$data"
data=$(cd "$data" && pwd)
qm_kept_session_env "$data"
cd "$HOME"
if [ -n "${DISPLAY:-}" ]; then
  exec "$qm_wine" "$program" "${args[@]}"
fi
QM_XVFB_PID=
trap '[ -n "$QM_XVFB_PID" ] && kill "$QM_XVFB_PID" 2>/dev/null || true' EXIT
qm_start_display "$data"
set +e
"$qm_wine" "$program" "${args[@]}"
