#!/usr/bin/env bash
# The stub is reproducible: the same sources, built in two folders whose
# paths differ in length, give the same loader.exe byte for byte. Both builds
# link the same liblzma (its own determinism is make reproduce's part) and run
# the same pe-layout.
# Usage: stub-reproducible.sh SOURCE-DIR LZMA-WIN32-ROOT PE-LAYOUT; exit 77
# (skipped) when the cross compiler, liblzma or pe-layout is missing.
set -euo pipefail
source_dir=$1 lzma=$2 pe_layout=$3

command -v i686-w64-mingw32-g++-win32 >/dev/null || { echo "skipped: no MinGW-w64 compiler"; exit 77; }
[ -f "$lzma/lib/liblzma.a" ] || { echo "skipped: no liblzma at $lzma (scripts/setup.sh)"; exit 77; }
[ -x "$pe_layout" ] || { echo "skipped: no pe-layout at $pe_layout"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build() {  # build FOLDER: the sources copied to FOLDER/src, loader.exe into FOLDER/bin
  local dir=$1
  mkdir -p "$dir/src"
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$dir/src" -xf -
  cmake -S "$dir/src" -B "$dir/obj" -DCMAKE_TOOLCHAIN_FILE="$dir/src/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DLOADER_BIN_DIR="$dir/bin" -DLZMA_WIN32_ROOT="$lzma" \
    -DLOADER_PE_LAYOUT="$pe_layout" >"$dir/log" 2>&1 &&
    cmake --build "$dir/obj" --target loader -j"$(nproc)" >>"$dir/log" 2>&1 ||
    { echo "the build in $dir failed:"; tail -30 "$dir/log"; exit 1; }
}
one="$work/a"
two="$work/a-folder-with-a-much-longer-name/and-one-more-level"
build "$one"
build "$two"
for dir in "$one" "$two"; do
  printf '%s: %s\n' "${dir#"$work"/}" "$(sha256sum <"$dir/bin/loader.exe" | cut -d' ' -f1)"
done
if ! cmp "$one/bin/loader.exe" "$two/bin/loader.exe"; then
  echo "loader.exe differs between the two folders ($(cmp -l "$one/bin/loader.exe" "$two/bin/loader.exe" | wc -l) bytes)"
  exit 1
fi
echo "loader.exe is the same from both folders"
