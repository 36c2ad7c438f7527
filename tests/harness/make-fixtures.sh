#!/usr/bin/env bash
# make-fixtures.sh SOURCE_DIR OUT_DIR: runs each library's fixture script,
# LIBRARY/tests/make-fixtures.sh, into OUT_DIR/LIBRARY, LIBRARY being the
# library's folder (imaging, ui/items, player/framework, ...): the name the
# tests give qmtest::FixturePath.
#
# A fixture script names what it reads from outside its folder in comment
# lines: "# tools: convert cjpeg ..." for the programs it runs and
# "# inputs: /usr/share/..." for files it copies. A missing tool or input, or
# a failing script, fails the run with its name: a test never finds its
# fixtures quietly missing.
#
# Fixtures are cached by their inputs: the files beside the script (helpers
# and data; the test sources do not count), this script, and the declared
# tools and input files (path, size and time, so an upgraded tool counts).
# Made fixtures are kept in ~/.cache/quillmarten/fixtures/KEY, shared by
# every build folder and clone; a build folder gets a copy. Entries unused
# for two weeks are removed. Libraries are made side by side, as many at a
# time as there are cores (QM_FIXTURE_JOBS overrides).
set -euo pipefail
src=$(cd "$1" && pwd) out=$2
cache=${QM_CACHE:-$HOME/.cache/quillmarten}/fixtures
mkdir -p "$out" "$cache"

libraries=()
while IFS= read -r script; do
  rel=${script#$src/}
  libraries+=("${rel%/tests/make-fixtures.sh}")
done < <(find "$src" -path "$src/build*" -prune -o -path '*/tests/make-fixtures.sh' -print | sort)

# make_library LIBRARY: brings OUT_DIR/LIBRARY up to date; a failure says
# why on standard error and returns non-zero.
make_library() {
  local lib=$1
  local folder=$src/$lib/tests
  local dest=$out/$lib tools inputs missing paths key entry work keep other tool input
  # The words of the "# tools:" and "# inputs:" lines of the scripts there.
  tools=() inputs=()
  while read -r kind word; do
    if [ "$kind" = tools ]; then tools+=("$word"); else inputs+=("$word"); fi
  done < <(awk '/^# (tools|inputs):/ { k = substr($2, 1, length($2) - 1); for (i = 3; i <= NF; i++) print k, $i }' \
           "$folder"/*.sh)
  missing=() paths=()
  for tool in "${tools[@]}"; do
    hash "$tool" 2>/dev/null && paths+=("${BASH_CMDS[$tool]}") || missing+=("tool $tool")
  done
  for input in "${inputs[@]}"; do
    [ -f "$input" ] && paths+=("$input") || missing+=("file $input")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "fixtures of $lib: missing ${missing[*]}" >&2
    echo "  (third_party/install-packages.sh installs what the tests need; ./test.sh runs it)" >&2
    return 1
  fi
  key=$( {
    echo "$lib"
    sha256sum <"$0"
    cd "$folder" && find . -maxdepth 1 -type f ! -name '*.cpp' ! -name '*.h' ! -name CMakeLists.txt -print0 |
      sort -z | xargs -0 sha256sum
    [ ${#paths[@]} -eq 0 ] || stat -L -c '%n %s %Y' "${paths[@]}"
  } | sha256sum | cut -c1-16)
  [ -f "$dest/.made-$key" ] && return 0

  entry=$cache/$key
  if [ ! -d "$entry" ]; then
    echo "fixtures: $lib" >&2
    work=$cache/.making-$key-$$
    rm -rf "$work" && mkdir -p "$work"
    if ! bash "$folder/make-fixtures.sh" "$work"; then
      rm -rf "$work"
      echo "fixtures of $lib: $lib/tests/make-fixtures.sh failed" >&2
      return 1
    fi
    # Another run may have made the same entry meanwhile: either copy will do.
    mv -T "$work" "$entry" 2>/dev/null || rm -rf "$work"
  fi
  touch "$entry"

  # Replace the library's folder, keeping the folders of libraries below it.
  mkdir -p "$dest"
  keep=()
  for other in "${libraries[@]}"; do
    case $other in "$lib"/*) keep+=(! -name "$(echo "${other#"$lib"/}" | cut -d/ -f1)") ;; esac
  done
  find "$dest" -mindepth 1 -maxdepth 1 "${keep[@]}" -exec rm -rf {} +
  cp -a "$entry/." "$dest/"
  touch "$dest/.made-$key"
}

# A library's folder keeps the folders of the libraries below it, so the
# jobs never remove each other's files.
jobs=${QM_FIXTURE_JOBS:-$(nproc)}
failed=0
for lib in "${libraries[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
  make_library "$lib" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done
wait || failed=1
[ $failed -eq 0 ] || { echo "fixtures: some libraries' fixtures could not be made (above)" >&2; exit 1; }
find "$cache" -mindepth 1 -maxdepth 1 -mtime +14 -exec rm -rf {} +
# Folders of libraries that no longer have fixtures (or moved) go too.
tops=()
for lib in "${libraries[@]}"; do tops+=(! -name "${lib%%/*}"); done
find "$out" -mindepth 1 -maxdepth 1 "${tops[@]}" -exec rm -rf {} +
