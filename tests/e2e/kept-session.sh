# Sourced by the end-to-end scripts that start the program as ./run.sh
# starts it (app/tools/run-program.sh, a kept data folder, no test hooks)
# and drive it from another process in the same Wine session. The script
# sets first: here (its folder), work (its folder of runs), data (the kept
# data folder), program_exe (Quillmarten.exe) and driver (the driver's .exe).
#   e2e_session_start       a home and data folder of the run's own, and a
#                           display of its own (no other test's window
#                           takes the keyboard focus); all ended at exit
#   run_program LOG ARGS... the program started in WORK/cwd; prints its pid
#   drive ARGS...           the driver, in the program's session
#   wait_gone PID, flush_registry, check NAME COMMAND..., winpath PATH,
#   read_shot PNG [CROP]    (the words on a shot, by OCR)
source "$here/../harness/wine-env.sh"

failed=0
QM_XVFB_PID=

e2e_session_end() {
  WINEPREFIX=$data/prefix "$qm_wineserver" -k >/dev/null 2>&1 || true
  [ -n "$QM_XVFB_PID" ] && kill "$QM_XVFB_PID" >/dev/null 2>&1 || true
}

e2e_session_start() {
  export QM_DATA=$data XDG_DATA_HOME=$work/xdg HOME=$work/user
  mkdir -p "$HOME"
  unset DISPLAY WINEPREFIX
  trap e2e_session_end EXIT
  qm_start_display "$work"
}

winpath() { echo "Z:${1//\//\\}"; }

check() {  # name command...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi
}

run_program() {  # log args...
  local log=$1
  shift
  # All of it away from this function's output, which the caller reads.
  (cd "$work/cwd" && exec bash "$here/../../app/tools/run-program.sh" "$program_exe" "$@") >"$log" 2>&1 </dev/null &
  echo $!
}

drive() {  # driver arguments...
  # The launcher makes the prefix on the first run, which on a loaded machine
  # takes minutes; the driver's session must never make it too (that removed
  # the prefix under the starting program), so it waits, on the clock.
  local until=$((SECONDS + 600))
  until [ -f "$data/prefix-ready" ]; do
    [ $SECONDS -lt $until ] || { echo "FAIL the launcher made no prefix in 600 s"; return 1; }
    sleep 0.1
  done
  (
    qm_kept_session_env "$data"
    "$qm_wine" "$driver" "$@" </dev/null
  )
}

wait_gone() {  # pid
  for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# The registry is on disk once the session's server has ended.
flush_registry() { WINEPREFIX=$data/prefix timeout 120 "$qm_wineserver" -w >/dev/null 2>&1 || true; }

# What a shot says, read off it by OCR (twice the size, dark skins turned
# light, read as one block of text: tesseract's page analysis takes a minute
# on a small menu).
read_shot() {  # png [crop]: the words on it, on one line
  local page=$work/ocr.png
  rm -f "$page"
  [ -f "$1" ] || return 0
  convert "$1" ${2:+-crop "$2"} -colorspace Gray -resize 200% "$page"
  if [ "$(convert "$page" -format '%[fx:mean<0.5]' info:)" = 1 ]; then convert "$page" -negate "$page"; fi
  OMP_THREAD_LIMIT=1 tesseract "$page" - --psm 6 2>/dev/null | tr '\n' ' '
}
