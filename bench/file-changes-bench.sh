#!/usr/bin/env bash
# file-changes-bench.sh FILE_CHANGES_BENCH.EXE [WORKDIR] [COUNT]: the cost of
# the file-change processing for COUNT (10,000) changes: queued and handled
# with the settle time passed at once, and end to end from a watched folder
# on the host (files made and removed) through the monitor, the 30-record
# queue and the 100 ms timer.
set -euo pipefail
exe=$1 work=${2:-/tmp/file-changes-bench} count=${3:-10000}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
rm -rf "$work/folder" && mkdir -p "$work/folder"
winpath() { echo "Z:${1//\//\\}"; }
echo "== $count file changes"
/usr/lib/wine/wine64 "$exe" "$(winpath "$work/folder")" "$count"
