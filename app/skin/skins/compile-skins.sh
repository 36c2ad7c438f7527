#!/usr/bin/env bash
# compile-skins.sh PYTHON SKINC_EXE WORK_DIR OUT_DIR SKIN...: for each skin
# (a palette of palettes.py) writes its sheet and skin.xml into
# WORK_DIR/stage/SKIN and compiles them with the program's own skin compiler,
# run under Wine with a prefix private to this build (WORK_DIR/wine), into
# OUT_DIR/skin_SKIN.dat.
set -euo pipefail
python=$1 skinc=$2 work=$3 out=$4
wine_dir=$work/wine
shift 4
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=$wine_dir/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
# Make the prefix with Wine's output in a file: its background processes
# inherit the output of the run that makes it, and must not hold the
# build's pipe open. The prefix's server is stopped at the end.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot -i >"$wine_dir/wineboot.log" 2>&1 </dev/null || true
fi
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
for skin in "$@"; do
  stage=$work/stage/$skin
  "$python" "$here/make_skin.py" "$skin" "$stage"
  rm -f "$out/skin_$skin.dat"
  # Drive Z: is the Unix root in every Wine prefix.
  /usr/lib/wine/wine64 "$skinc" "Z:$stage" "Z:$out/skin_$skin.dat" </dev/null
  [ -s "$out/skin_$skin.dat" ] || { echo "compile-skins: no skin_$skin.dat" >&2; exit 1; }
done
