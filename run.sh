#!/usr/bin/env bash
# Sets up what is missing, builds the program and starts it under Wine.
# Arguments go to the program.  ./run.sh [file or folder...]
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:-$top/build}
bash "$top/third_party/install-packages.sh"
deps=$(bash "$top/third_party/build-deps.sh" | tail -n 1)
bash "$top/tests/harness/configure.sh" "$top" "$build" "$deps"
cmake --build "$build" --target Quillmarten
exec "$top/tests/harness/wine-session.sh" "$build/wine-run" \
  /usr/lib/wine/wine64 "$build/app/Quillmarten.exe" "$@"
