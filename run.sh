#!/usr/bin/env bash
# Sets up what is missing, builds the program and starts it under Wine.
# Arguments go to the program; host paths are translated for it, and its
# Wine prefix and data are kept between runs in the user's data folder
# (app/tools/run-program.sh).  ./run.sh [file or folder...]
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:-$top/build}
bash "$top/third_party/install-packages.sh"
deps=$(bash "$top/third_party/build-deps.sh" | tail -n 1)
bash "$top/tests/harness/configure.sh" "$top" "$build" "$deps"
cmake --build "$build" --target Quillmarten
exec bash "$top/app/tools/run-program.sh" "$build/app/Quillmarten.exe" "$@"
