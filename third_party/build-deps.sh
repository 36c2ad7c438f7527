#!/usr/bin/env bash
# Cross-builds the third-party libraries from Debian's source packages into a
# static prefix outside the checkout. The prefix is keyed by a hash of the
# recipes, so a second run costs nothing and a changed recipe rebuilds.
# Prints the prefix on its last line of standard output.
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

log=$root/deps-$key.log
work=$root/deps-work-$key
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
echo "building third-party libraries into $prefix (log: $log)" >&2
start=$(date +%s)
export QM_PREFIX=$prefix QM_WORK=$work QM_RECIPES=$here/recipes
for recipe in "$here"/recipes/[0-9]*.sh; do
  name=$(basename "$recipe" .sh)
  t0=$(date +%s)
  if ! bash -c 'set -euo pipefail; source "$QM_RECIPES/common.sh"; source "$1"' _ "$recipe" >>"$log" 2>&1; then
    echo "recipe $name failed; last lines of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
  echo "  $name: $(( $(date +%s) - t0 )) s" >&2
done
rm -rf "$work"
touch "$prefix/.complete"
echo "third-party libraries built in $(( $(date +%s) - start )) s" >&2
echo "$prefix"
