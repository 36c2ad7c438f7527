#!/usr/bin/env bash
# ssf-bench.sh SSF_BENCH.EXE [WORKDIR]: parsing a generated 20 MB ssf file
# (20 styles, 100,000 subtitles) into a subtitle file, beside jq reading the
# same tree written as JSON, in one run. The files are made once in WORKDIR
# (never among the test fixtures). Times are the best of RUNS (3).
set -euo pipefail
exe=$(realpath "$1") work=$(realpath -m "${2:-/tmp/ssf-bench}")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
fi
runs=${RUNS:-3} count=${QM_SSF_BENCH_SUBTITLES:-100000}
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$work"
cd "$work"
ssf=subtitles-$count.ssf json=subtitles-$count.json
[ -f "$ssf" ] || python3 "$here/ssf_generate.py" "$ssf" "$json" "$count"

echo "== $ssf ($(stat -c %s "$ssf") bytes) and $json ($(stat -c %s "$json") bytes)"
/usr/lib/wine/wine64 "$exe" "$runs" "$(winpath "$work/$ssf")"
best=
for _ in $(seq "$runs"); do
  start=$(date +%s.%N)
  jq -e '.subtitles | length' "$json" > /dev/null
  t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
done
echo "jq: best of $runs $best s"
