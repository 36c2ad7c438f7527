#!/usr/bin/env bash
# Sets up what is missing and builds the benchmark programs beside the
# program; the bench/*-bench.sh scripts then run them against their peers.
#   ./bench.sh                                  builds build/bench/*.exe
#   ./bench.sh bench/jpeg-bench.sh build/bench/jpeg_bench.exe   builds, then runs it
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:-$top/build}
bash "$top/third_party/install-packages.sh"
deps=$(bash "$top/third_party/build-deps.sh" | tail -n 1)
bash "$top/tests/harness/configure.sh" "$top" "$build" "$deps"
cmake --build "$build" --target benches Quillmarten qm_skins
[ $# -eq 0 ] || exec "$@"
