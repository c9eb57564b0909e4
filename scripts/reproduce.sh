#!/usr/bin/env bash
# make reproduce: builds loader.exe from the current commit in two fresh
# clones at paths of different lengths, each with its own liblzma
# (scripts/liblzma.sh), and, where this runs as root with debootstrap, once
# more in a minimal Debian 12 made by debootstrap; prints each build's
# SHA-256 and stub identity (scripts/stub-identity.sh, the value that
# `package-builder inspect` prints for a package built on it) and whether
# they agree, and then their code identity (what inspect prints as "Code
# identity" for a package built on it with the author's icon and version).
# Exit code 0 when they do.
#
# Work folder: build/reproduce (the Debian 12 tree is kept there as
# debian12 and reused; delete it to start afresh). REPRODUCE_CHROOT=no skips
# the debootstrap build.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
work="$top/build/reproduce"
mkdir -p "$work"
commit=$(git -C "$top" rev-parse HEAD)
say() { printf 'reproduce: %s\n' "$*"; }

say "commit $(git -C "$top" rev-parse --short HEAD)"
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  say "note: the work tree has uncommitted changes; the clones build the commit without them"
fi

# clone DIR: a fresh clone of the commit in DIR.
clone() {
  rm -rf "$1" && mkdir -p "$(dirname "$1")"
  git clone -q --no-checkout "$top" "$1"
  git -C "$1" -c advice.detachedHead=false checkout -q --detach "$commit"
}

# The build in a clone, as the make targets do it but for the stub alone:
# liblzma for the stub, the host tree's pe-layout, the stub.
build_steps='
  set -e
  bash scripts/liblzma.sh build/deps build/reproduce.log xz-win32
  cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release -DLOADER_BIN_DIR="$PWD/build/bin" >>build/reproduce.log
  cmake --build build/host --target pe-layout -j"$(nproc)" >>build/reproduce.log
  cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DLOADER_BIN_DIR="$PWD/build/bin" >>build/reproduce.log
  cmake --build build/win32 --target loader -j"$(nproc)" >>build/reproduce.log
'

names=() exes=()
report() {  # report NAME WHERE EXE
  names+=("$1") exes+=("$3")
  printf '%-9s %s\n          loader.exe %s bytes, SHA-256 %s\n          identity %s\n' "$1" "$2" \
    "$(stat -c %s "$3")" "$(sha256sum <"$3" | cut -d' ' -f1)" "$(bash "$top/scripts/stub-identity.sh" "$3")"
}
failed() { say "$1 failed; its log: $2"; tail -20 "$2"; exit 1; }

one="$work/clone-1"
two="$work/a-longer-path-for-the-second-clone/clone-2"
for dir in "$one" "$two"; do
  say "building in ${dir#"$top"/}"
  clone "$dir"
  mkdir -p "$dir/build"
  (cd "$dir" && bash -c "$build_steps") >"$dir/build/steps.log" 2>&1 || failed "the build in ${dir#"$top"/}" "$dir/build/steps.log"
done
report clone-1 "${one#"$top"/}" "$one/build/bin/loader.exe" >"$work/report"
report clone-2 "${two#"$top"/}" "$two/build/bin/loader.exe" >>"$work/report"

# The same in a minimal Debian 12: debootstrap's minbase and the few
# packages the stub's build needs, the clone at /src.
root="$work/debian12"
if [ "${REPRODUCE_CHROOT:-yes}" = no ]; then
  say "debootstrap build skipped (REPRODUCE_CHROOT=no)"
elif [ "$(id -u)" != 0 ] || ! command -v debootstrap >/dev/null; then
  say "debootstrap build skipped: it needs root and debootstrap"
else
  if [ ! -x "$root/usr/bin/i686-w64-mingw32-g++-win32" ]; then
    say "making a minimal Debian 12 in ${root#"$top"/} with debootstrap (a few minutes, once)"
    rm -rf "$root"
    debootstrap --variant=minbase \
      --include=g++-mingw-w64-i686-win32,cmake,make,g++,pkg-config,liblzma-dev,libgtest-dev,dpkg-dev \
      bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 ||
      { rm -rf "$root"; failed "debootstrap" "$work/debootstrap.log"; }
  fi
  say "building in the Debian 12 tree at /src"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  clone "$root/src"
  mkdir -p "$root/src/build"
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C \
    bash -c "cd /src && apt-get update -qq && $build_steps" >"$root/src/build/steps.log" 2>&1 ||
    failed "the build in the Debian 12 tree" "$root/src/build/steps.log"
  report debian12 "debootstrap's minimal Debian 12, clone at /src" "$root/src/build/bin/loader.exe" >>"$work/report"
fi
cat "$work/report"

same=yes
for exe in "${exes[@]}"; do cmp -s "${exes[0]}" "$exe" || same=no; done
if [ "$same" = yes ]; then
  echo "Result: all ${#exes[@]} builds agree: identity $(bash "$top/scripts/stub-identity.sh" "${exes[0]}")"
  # The identity a package keeps whatever the author's icon and version
  # (inspect's "Code identity"), by this tree's package-builder.
  builder="$top/build/bin/package-builder"
  if [ -x "$builder" ]; then
    echo "        code identity $("$builder" inspect "${exes[0]}" 2>/dev/null | sed -n 's/^  Code identity *//p')"
  else
    echo "        code identity not computed: $builder is not built (make host)"
  fi
  exit 0
fi
echo "Result: the builds differ"
# What may tell why: liblzma's configure results and recipe beside the
# first build's.
folder() { dirname "$(dirname "$(dirname "$1")")"; }
for i in "${!exes[@]}"; do
  [ "$i" = 0 ] && continue
  for file in config.h buildinfo; do
    diff -u --label "${names[0]}/$file" --label "${names[$i]}/$file" \
      "$(folder "${exes[0]}")/build/deps/xz-win32/$file" "$(folder "${exes[$i]}")/build/deps/xz-win32/$file" || true
  done
done
exit 1
