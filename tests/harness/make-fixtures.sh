#!/usr/bin/env bash
# make-fixtures.sh SOURCE_DIR OUT_DIR: runs each library's fixture script
# (FOLDER/tests/make-fixtures.sh OUT_DIR/LIBRARY). A script is rerun only when
# it or a script beside it (the helpers it calls) changed; a fixture whose
# tool is missing is skipped by its test.
set -euo pipefail
src=$1 out=$2
mkdir -p "$out"
while IFS= read -r script; do
  rel=${script#$src/}
  lib=$(basename "$(dirname "$(dirname "$rel")")")
  dest=$out/$lib
  sum=$(find "$(dirname "$script")" -maxdepth 1 \( -name '*.sh' -o -name '*.py' \) -print0 | sort -z \
        | xargs -0 cat | sha256sum | cut -c1-16)
  [ -f "$dest/.made-$sum" ] && continue
  rm -rf "$dest"; mkdir -p "$dest"
  echo "fixtures: $lib" >&2
  bash "$script" "$dest"
  touch "$dest/.made-$sum"
done < <(find "$src" -path "$src/build*" -prune -o -path '*/tests/make-fixtures.sh' -print | sort)
