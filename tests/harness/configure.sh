#!/usr/bin/env bash
# configure.sh SOURCE BUILD DEPS_PREFIX: configures the build folder once, and
# again when the dependency prefix moved.
set -euo pipefail
src=$1 build=$2 deps=$3
if [ -f "$build/build.ninja" ] && grep -qx "QM_DEPS_PREFIX:PATH=$deps" "$build/CMakeCache.txt" 2>/dev/null; then
  exit 0
fi
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DQM_DEPS_PREFIX:PATH="$deps" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
