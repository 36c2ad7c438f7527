#!/usr/bin/env bash
# compile-appdat.sh APPDATC_EXE WINE_DIR SOURCE_DIR OUTPUT: compiles
# SOURCE_DIR/setting.xml into OUTPUT with the program's own settings
# compiler, run under Wine with a prefix private to this build.
set -euo pipefail
appdatc=$1 wine_dir=$2 source=$3 output=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/harness/build-wine.sh" "$wine_dir"
mkdir -p "$(dirname "$output")"
rm -f "$output"
/usr/lib/wine/wine64 "$appdatc" "Z:$source" "Z:$output" </dev/null
[ -s "$output" ] || { echo "compile-appdat: no $output" >&2; exit 1; }
