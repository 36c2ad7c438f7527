#!/usr/bin/env bash
# Cross-builds the third-party libraries from Debian's source packages into a
# static prefix outside the checkout. The prefix is keyed by a hash of the
# recipes, so a second run costs nothing and a changed recipe rebuilds.
# Prints the prefix on its last line of standard output.
#
# Recipes run side by side, as many at a time as there are cores; a recipe
# starts once the recipes named on its "# needs:" line have installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${QM_CACHE:-$HOME/.cache/quillmarten}
key=$(cat "$here/build-deps.sh" "$here/recipes/common.sh" "$here"/recipes/[0-9]*.sh | sha256sum | cut -c1-16)
prefix=$root/deps-$key
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi
# One builder at a time per cache; a second caller waits and then finds the
# prefix complete.
mkdir -p "$root"
exec 9>"$root/deps-$key.lock"
flock 9
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

logs=$root/deps-$key.logs
work=$root/deps-work-$key
rm -rf "$prefix" "$work" "$logs"
# The prefix's folders exist before recipes run side by side: a recipe that
# copies its headers into include/ failed when it finished before every
# recipe that makes the folder.
mkdir -p "$prefix/include" "$prefix/lib" "$work" "$logs"
echo "building third-party libraries into $prefix (logs: $logs)" >&2
start=$(date +%s)
export QM_PREFIX=$prefix QM_WORK=$work QM_RECIPES=$here/recipes
# The source archives are fetched by every recipe: their apt sources are set
# up once, before the recipes run side by side.
bash -c 'set -euo pipefail; source "$QM_RECIPES/common.sh"; ensure_deb_src' >"$logs/sources.log" 2>&1

declare -A needs=() started=() finished=()
names=()
for recipe in "$here"/recipes/[0-9]*.sh; do
  name=$(basename "$recipe" .sh)
  names+=("$name")
  needs[$name]=$(awk '/^# needs:/ { for (i = 3; i <= NF; i++) printf "%s ", $i }' "$recipe")
done
for name in "${names[@]}"; do
  for need in ${needs[$name]}; do
    [ -f "$here/recipes/$need.sh" ] || { echo "recipe $name needs $need, which does not exist" >&2; exit 1; }
  done
done

declare -A pids=() t0=()
jobs=${QM_DEPS_JOBS:-$(nproc)}
failed=
while [ ${#finished[@]} -lt ${#names[@]} ]; do
  for name in "${names[@]}"; do
    [ -z "${started[$name]:-}" ] && [ -z "$failed" ] && [ ${#pids[@]} -lt "$jobs" ] || continue
    ready=1
    for need in ${needs[$name]}; do [ -n "${finished[$need]:-}" ] || ready=; done
    [ -n "$ready" ] || continue
    started[$name]=1
    t0[$name]=$(date +%s)
    bash -c 'set -euo pipefail; source "$QM_RECIPES/common.sh"; source "$1"' _ "$here/recipes/$name.sh" \
      >"$logs/$name.log" 2>&1 &
    pids[$!]=$name
  done
  [ ${#pids[@]} -gt 0 ] || break
  status=0
  wait -n -p pid "${!pids[@]}" || status=$?
  name=${pids[$pid]}
  unset "pids[$pid]"
  if [ $status -ne 0 ]; then
    echo "recipe $name failed; last lines of $logs/$name.log:" >&2
    tail -n 40 "$logs/$name.log" >&2
    failed=1
    continue
  fi
  finished[$name]=1
  echo "  $name: $(( $(date +%s) - t0[$name] )) s" >&2
done
[ -z "$failed" ] && [ ${#finished[@]} -eq ${#names[@]} ] || { wait; exit 1; }
rm -rf "$work"
touch "$prefix/.complete"
echo "third-party libraries built in $(( $(date +%s) - start )) s" >&2
echo "$prefix"
