#!/usr/bin/env bash
# compile-appdat.sh APPDATC_EXE WINE_DIR SOURCE_DIR OUTPUT: compiles
# SOURCE_DIR/setting.xml into OUTPUT with the program's own settings
# compiler, run under Wine with a prefix private to this build.
set -euo pipefail
appdatc=$1 wine_dir=$2 source=$3 output=$4
export WINEPREFIX=$wine_dir/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
# Wine's background processes inherit the output of the run that makes the
# prefix: it goes to a file so that they do not hold the build's pipe open.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot -i >"$wine_dir/wineboot.log" 2>&1 </dev/null || true
fi
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
rm -f "$output"
# Drive Z: is the Unix root in every Wine prefix.
/usr/lib/wine/wine64 "$appdatc" "Z:$source" "Z:$output" </dev/null
[ -s "$output" ] || { echo "compile-appdat: no $output" >&2; exit 1; }
