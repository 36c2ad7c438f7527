# Sourced by the splitter benches (ogg, flv, rm): the arguments, the run under
# a Wine session of its own, and the comparison of our splitter's bench
# program with `ffmpeg -c copy` on the same file.

# demux_bench_start DEFAULT_WORKDIR EXE [WORKDIR]: sets exe, work and runs,
# re-runs the calling script inside a Wine session, and enters the workdir.
demux_bench_start() {
  local default=$1
  shift
  exe=$(realpath "$1") work=$(realpath -m "${2:-$default}")
  if [ -z "${WINEPREFIX:-}" ]; then
    local here
    here=$(cd "$(dirname "$0")" && pwd)
    exec "$here/../tests/harness/wine-session.sh" "$work.wine" bash "$0" "$@"
  fi
  runs=${RUNS:-3}
  mkdir -p "$work"
  cd "$work"
}

# demux_bench_compare FILE: our bench program, then ffmpeg's best of $runs.
demux_bench_compare() {
  local file=$1 best= start t
  echo "== demultiplexing $file ($(stat -c %s "$file") bytes)"
  /usr/lib/wine/wine64 "$exe" "$runs" "Z:${work//\//\\}\\$file"
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    ffmpeg -nostdin -i "$file" -c copy -f null - > /dev/null 2>&1
    t=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.3f", $1 - $2 }')
    best=$(echo "$t ${best:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  echo "ffmpeg -c copy -f null: best of $runs $best s"
}
