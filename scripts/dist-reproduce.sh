#!/usr/bin/env bash
# make dist-reproduce: make dist in two fresh clones of the current commit at
# paths of different lengths (each with its own liblzma and builds), then
# compares their SHA256SUMS. Prints both, and the SHA-256 and identity of
# the loader.exe they ship (compare with make reproduce's). Exit code 0 when
# the release files agree; else 1 and the files that differ.
#
# Work folder: build/dist-reproduce (the clones are made anew each run).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
work="$top/build/dist-reproduce"
commit=$(git -C "$top" rev-parse HEAD)
say() { printf 'dist-reproduce: %s\n' "$*"; }

say "commit $(git -C "$top" rev-parse --short HEAD)"
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  say "note: the work tree has uncommitted changes; the clones build the commit without them"
fi

one="$work/clone-1"
two="$work/a-longer-path-for-the-second-clone/clone-2"
for dir in "$one" "$two"; do
  say "make dist in ${dir#"$top"/} (the whole build; many minutes)"
  rm -rf "$dir" && mkdir -p "$(dirname "$dir")"
  git clone -q --no-checkout "$top" "$dir"
  git -C "$dir" -c advice.detachedHead=false checkout -q --detach "$commit"
  mkdir -p "$dir/build"
  (cd "$dir" && nice -n 10 make dist) >"$dir/build/dist.log" 2>&1 ||
    { say "make dist failed in ${dir#"$top"/}; its log:"; tail -20 "$dir/build/dist.log"; exit 1; }
done

for dir in "$one" "$two"; do
  echo "${dir#"$top"/}/dist/SHA256SUMS:"
  sed 's/^/  /' "$dir/dist/SHA256SUMS"
  sed -n 's/^dist: \(loader.exe .*\|  identity .*\)/  \1/p' "$dir/build/dist.log"
done
if cmp -s "$one/dist/SHA256SUMS" "$two/dist/SHA256SUMS"; then
  echo "Result: the release files of both clones are the same"
  exit 0
fi
echo "Result: the release files differ:"
while read -r _ file; do
  cmp -s "$one/dist/$file" "$two/dist/$file" || echo "  $file"
done <"$one/dist/SHA256SUMS"
exit 1
