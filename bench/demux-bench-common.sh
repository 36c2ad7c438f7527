# Sourced by the splitter benches (avi, ogg, flv, rm, roq): the arguments, the
# run under a Wine session of its own, and the comparison of our bench
# program with ffmpeg on the same file.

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

# ffmpeg_times FILE [decode]: ffmpeg on FILE $runs times, `-c copy -f null -`
# (or, with decode, `-threads 1 ... -f null -`); prints the best and median
# wall time of the whole process and of its own -benchmark figure.
ffmpeg_times() {
  local file=$1 start t r walls=() rtimes=()
  local in=() out=(-c copy)
  if [ "${2:-}" = decode ]; then in=(-threads 1) out=(); fi
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    r=$(ffmpeg -nostdin -hide_banner -nostats -benchmark "${in[@]}" -i "$file" "${out[@]}" -f null - 2>&1 |
      sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    t=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.3f", $1 - $2 }')
    walls+=("$t") rtimes+=("$r")
  done
  best_median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "best %s s, median %s s", v[1], v[int(NR / 2) + 1] }'; }
  echo "ffmpeg ${in[*]} -i X ${out[*]} -f null: of $runs, process $(best_median "${walls[@]}"); -benchmark $(best_median "${rtimes[@]}")"
}

# demux_bench_compare FILE [decode]: our bench program, then ffmpeg's best of
# $runs on the same file: `ffmpeg -i FILE -c copy -f null -`, or with decode
# `ffmpeg -threads 1 -i FILE -f null -`. ffmpeg's time is given twice: the
# wall time of the whole process, and its own -benchmark figure, which leaves
# out its start-up and the opening of the file (as ours leaves out Load).
demux_bench_compare() {
  local file=$1
  echo "== $file ($(stat -c %s "$file") bytes), load $(cut -d' ' -f1-3 /proc/loadavg)"
  /usr/lib/wine/wine64 "$exe" "$runs" "Z:${work//\//\\}\\$file"
  ffmpeg_times "$file" "${2:-}"
}
