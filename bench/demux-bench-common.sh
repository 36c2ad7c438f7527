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

# demux_bench_compare FILE [decode]: our bench program, then ffmpeg's best of
# $runs on the same file: `ffmpeg -i FILE -c copy -f null -`, or with decode
# `ffmpeg -threads 1 -i FILE -f null -`. ffmpeg's time is given twice: the
# wall time of the whole process, and its own -benchmark figure, which leaves
# out its start-up and the opening of the file (as ours leaves out Load).
demux_bench_compare() {
  local file=$1 wall= rtime= start t r
  local in=() out=(-c copy)
  if [ "${2:-}" = decode ]; then in=(-threads 1) out=(); fi
  echo "== $file ($(stat -c %s "$file") bytes), load $(cut -d' ' -f1-3 /proc/loadavg)"
  /usr/lib/wine/wine64 "$exe" "$runs" "Z:${work//\//\\}\\$file"
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    r=$(ffmpeg -nostdin -hide_banner -nostats -benchmark "${in[@]}" -i "$file" "${out[@]}" -f null - 2>&1 |
      sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    t=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.3f", $1 - $2 }')
    wall=$(echo "$t ${wall:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
    rtime=$(echo "$r ${rtime:-$r}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  local command
  command=$(echo ffmpeg "${in[@]}" -i X "${out[@]}" -f null)
  echo "$command: best of $runs $wall s (process), $rtime s (-benchmark)"
}
