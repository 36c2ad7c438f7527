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
source "$here/../../../tests/harness/build-wine.sh" "$wine_dir"
for skin in "$@"; do
  stage=$work/stage/$skin
  "$python" "$here/make_skin.py" "$skin" "$stage"
  rm -f "$out/skin_$skin.dat"
  /usr/lib/wine/wine64 "$skinc" "Z:$stage" "Z:$out/skin_$skin.dat" </dev/null
  [ -s "$out/skin_$skin.dat" ] || { echo "compile-skins: no skin_$skin.dat" >&2; exit 1; }
done
