#!/usr/bin/env bash
# The size of package-builder.exe (the builder for Windows) built from this
# tree against the same built from a reference revision, both built here in
# one run, in fresh build folders with the same compiler and liblzma: the
# two sizes and their ratio. For a change that adds code or a library to the
# tools, to say how much bigger it makes the builder.
# Usage: bench/builder-size.sh [REV]   (default origin/main)
set -euo pipefail
export LC_ALL=C

top=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-origin/main}
lzma=$top/build/deps/xz-win64
[ -f "$lzma/lib/liblzma.a" ] || { echo "builder-size: no $lzma; run scripts/setup.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# size NAME SOURCE-TREE: builds package-builder.exe from SOURCE-TREE and prints its size in bytes.
size() {
  cmake -S "$2/tools/package-builder/windows" -B "$work/$1" -DCMAKE_BUILD_TYPE=Release \
    -DLOADER_BIN_DIR="$work/$1/bin" -DLZMA_WIN64_ROOT="$lzma" >"$work/$1.log" 2>&1 &&
    cmake --build "$work/$1" -j"$(nproc)" >>"$work/$1.log" 2>&1 || { tail -20 "$work/$1.log" >&2; exit 1; }
  stat -c %s "$work/$1/bin/package-builder.exe"
}

mkdir "$work/reference-source"
git -C "$top" archive "$rev" | tar -x -C "$work/reference-source"
reference=$(size reference "$work/reference-source")
current=$(size current "$top")
printf 'package-builder.exe: %s bytes at %s (%s), %s bytes in this tree, ratio %s\n' "$reference" "$rev" \
  "$(git -C "$top" rev-parse --short "$rev")" "$current" "$(awk -v a="$current" -v b="$reference" 'BEGIN { printf "%.3f", a / b }')"
