#!/usr/bin/env bash
# native-damage.sh FIXTURE_DIR [ROUNDS]: builds the Matroska reader core
# natively with the address and undefined-behaviour sanitizers and walks
# ROUNDS damaged copies (default 5000) of each fixture file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
core=$(cd "$here/.." && pwd)
fixtures=$1 rounds=${2:-5000}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -I"$core" \
  "$core"/{ebml,matroska_records,matroska_file,matroska_blocks}.cpp "$here/native_damage_main.cpp" -lz \
  -o "$out/matroska_damage"
"$out/matroska_damage" "$rounds" "$fixtures"/*.mkv
