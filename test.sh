#!/usr/bin/env bash
# Sets up what is missing, builds the dependencies and the project, makes the
# test fixtures and runs every test program under Wine.
#   ./test.sh [ctest arguments...]     e.g. ./test.sh -R storage
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:-$top/build}
bash "$top/third_party/install-packages.sh"
deps=$(bash "$top/third_party/build-deps.sh" | tail -n 1)
bash "$top/tests/harness/configure.sh" "$top" "$build" "$deps"
cmake --build "$build"
bash "$top/tests/harness/make-fixtures.sh" "$top" "$build/fixtures"
export QM_FIXTURES=$build/fixtures
# Each test program runs in a Wine session of its own, copied from one made
# afresh for this run (tests/harness/test-program.sh, in build/wine-test).
# As many programs run at once as there are cores, and at least four: on a
# small machine most of a test program's time is spent waiting on windows,
# graphs and other processes, but twice as many as the cores of an 8-core
# machine made the programs 2.6 times slower all told and the whole run
# slower than one a core (603-728 s against 557 s), and long programs ran out
# their time.
rm -rf "$build/wine-test"
cores=$(nproc)
jobs=${QM_TEST_JOBS:-$(( cores > 4 ? cores : 4 ))}
# The tests' waits are bounded in time, so a machine loaded many times over
# its cores (another run beside this one) fails them. A test program starts
# only while the load is under four per core: runs side by side then share
# the machine instead of each starting all its programs at once. The load
# average counts the whole machine, so it is set against all its cores:
# a run held to two of them (taskset) beside busy others would otherwise
# start one program at a time.
load=${QM_TEST_LOAD:-$(( $(nproc --all) * 4 ))}
cd "$build"
# ctest starts the longest tests first by their last times; a build that has
# none yet takes them from tests/harness/test-costs.txt.
costs=Testing/Temporary/CTestCostData.txt
if [ ! -f "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  { awk '!/^#/ && NF == 2 { print $1, 1, $2 }' "$top/tests/harness/test-costs.txt"; echo ---; } >"$costs"
fi
exec ctest --output-on-failure -j "$jobs" --test-load "$load" "$@"
