#!/usr/bin/env bash
# Cross-builds static liblzma from Debian's own xz-utils source package: a
# decoder for the Windows stub (xz-win32) and an encoder and decoder for the
# Windows build of package-builder (xz-win64). Run by setup.sh; make
# reproduce runs it alone in a minimal Debian.
#
#   scripts/liblzma.sh DEPS-DIR LOG-FILE [NAME...]   (default: both)
#
# The build is deterministic: the same source package and compiler give the
# same liblzma.a at any path on any machine, and every machine takes the same
# source package (below). configure and make run in a
# cleared environment (PATH=/usr/bin:/bin, C locale, UTC, no CFLAGS,
# CPPFLAGS, CPATH or the like from the caller), the compiler is named
# exactly (the win32 thread model, whatever the mingw alternatives point
# to), the folder of the source and objects is mapped to /xz-src in
# whatever the objects record of it, and SOURCE_DATE_EPOCH is the date of
# the source package's last changelog entry. Beside each library are
# config.h (what configure found) and buildinfo (source version, compiler,
# options, the library's SHA-256), so that two builds can be compared by
# reading. A library is rebuilt when any of that recipe changes.
set -euo pipefail

deps=${1:?usage: liblzma.sh DEPS-DIR LOG-FILE [NAME...]}
log=${2:?usage: liblzma.sh DEPS-DIR LOG-FILE [NAME...]}
shift 2
case $log in /*) ;; *) log="$PWD/$log" ;; esac
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(xz-win32 xz-win64)
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
work="$deps/xz-src"

say() { printf 'setup: %s\n' "$*"; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Debian's source packages of bookworm and of its security updates. The
# newer xz-utils of the two is built: on every machine the same one, whatever
# else its own sources list offers (a machine that had only one of the two,
# or backports, would build another liblzma and so another stub).
src_list=/etc/apt/sources.list.d/loader-deb-src.sources
wanted='Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
if [ "$(cat "$src_list" 2>/dev/null)" != "$wanted" ]; then
  say "enabling Debian source packages (bookworm and its security updates)"
  printf '%s\n' "$wanted" | as_root tee "$src_list" >/dev/null
  as_root apt-get update -qq >>"$log" 2>&1
elif ! ls /var/lib/apt/lists/*_bookworm_main_source_Sources* /var/lib/apt/lists/*_bookworm-security_main_source_Sources* \
    >/dev/null 2>&1; then
  as_root apt-get update -qq >>"$log" 2>&1
fi

# The xz-utils source version to build; part of each recipe, so that a new
# Debian release of it is built anew.
xz_version=$(apt-cache madison xz-utils 2>/dev/null |
  awk -F' [|] ' '$3 ~ / bookworm(-security)?\/main Sources$/ { print $2 }' | sort -V | tail -1)
[ -n "$xz_version" ] || { say "no xz-utils source package of bookworm known to apt; see $log"; exit 1; }

# Debian's xz-utils source package, fetched once into $work for the builds
# below and removed when they are done.
xz_src=
fetch_xz_source() {
  [ -n "$xz_src" ] && return 0
  rm -rf "$work" && mkdir -p "$work"
  # apt-get source verifies the signed .dsc and the checksums it names.
  (cd "$work" && apt-get source -qq "xz-utils=$xz_version" >>"$log" 2>&1) \
    || { say "apt-get source xz-utils=$xz_version failed; see $log"; exit 1; }
  xz_src=$(find "$work" -maxdepth 1 -type d -name 'xz-utils-*' | head -1)
}

# build NAME HOST CFLAGS CONFIGURE-OPTIONS...: a static liblzma for HOST,
# configured in a folder of its own (the source stays clean for the next
# build) and installed into $deps/NAME. Skipped when it is there and was made
# by the same recipe (kept beside it as `options`).
build() {
  local name=$1 host=$2 cflags=$3
  shift 3
  local cc="$host-gcc-win32"
  cflags="$cflags -ffile-prefix-map=$work=/xz-src"
  local recipe="xz-utils $xz_version; CC=$cc; $* CFLAGS=$cflags; clean environment, SOURCE_DATE_EPOCH of the changelog"
  [ -f "$deps/$name/lib/liblzma.a" ] && [ "$(cat "$deps/$name/options" 2>/dev/null)" = "$recipe" ] && return 0
  command -v "$cc" >/dev/null || { say "$cc is missing (the win32 MinGW-w64 compiler)"; exit 1; }
  say "cross-building liblzma for $host ($name) from Debian's xz-utils $xz_version source package"
  fetch_xz_source
  local epoch
  epoch=$(dpkg-parsechangelog -l "$xz_src/debian/changelog" -STimestamp)
  local objdir="$work/build-$name"
  rm -rf "$objdir" "$deps/$name" && mkdir -p "$objdir"
  (
    cd "$objdir"
    clean=(env -i PATH=/usr/bin:/bin LC_ALL=C TZ=UTC HOME="$objdir" SOURCE_DATE_EPOCH="$epoch")
    "${clean[@]}" "$xz_src/configure" --host="$host" --prefix="$deps/$name" CC="$cc" CFLAGS="$cflags" "$@"
    "${clean[@]}" make -j"$(nproc)"
    "${clean[@]}" make install
  ) >>"$log" 2>&1 || { say "liblzma cross-build ($name) failed; see $log"; tail -20 "$log"; exit 1; }
  cp "$objdir/config.h" "$deps/$name/config.h"
  {
    echo "source:           xz-utils $xz_version (Debian), $(sha256sum "$work"/xz-utils_*.dsc | cut -d' ' -f1 | head -1) .dsc SHA-256"
    local arch=${host%%-*}
    arch=${arch//_/-}
    echo "compiler:         $cc: $("$cc" --version | head -1)," \
      "gcc-mingw-w64-$arch-win32 $(dpkg-query -W -f='${Version}' "gcc-mingw-w64-$arch-win32" 2>/dev/null)," \
      "binutils-mingw-w64-$arch $(dpkg-query -W -f='${Version}' "binutils-mingw-w64-$arch" 2>/dev/null)"
    echo "SOURCE_DATE_EPOCH $epoch"
    echo "configure:        --host=$host CC=$cc CFLAGS='$cflags' $*"
    echo "liblzma.a:        $(sha256sum "$deps/$name/lib/liblzma.a" | cut -d' ' -f1) SHA-256"
  } | sed "s|$work|\$XZ_SRC|g" >"$deps/$name/buildinfo"
  printf '%s' "$recipe" >"$deps/$name/options"
}

for name in "${names[@]}"; do
  case $name in
    # For the stub, i686: static, LZMA1 decoder only, small; code for the
    # i486, so that it runs on the processors Windows 95 runs on (no cmov).
    xz-win32)
      build xz-win32 i686-w64-mingw32 \
        "-Os -march=i486 -mtune=generic -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables" \
        --disable-shared --enable-static --disable-encoders --enable-decoders=lzma1 \
        --disable-threads --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
        --disable-scripts --disable-doc --disable-nls --enable-small --enable-checks=crc32 \
        --disable-lzma-links ;;
    # For the Windows build of package-builder, x86_64: static, the LZMA1
    # encoder (with every match finder the presets use) and decoder, built
    # for speed; a raw stream needs no integrity check beyond the one xz
    # requires.
    xz-win64)
      build xz-win64 x86_64-w64-mingw32 "-O2 -ffunction-sections -fdata-sections" \
        --disable-shared --enable-static --enable-encoders=lzma1 --enable-decoders=lzma1 \
        --disable-threads --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
        --disable-scripts --disable-doc --disable-nls --enable-checks=crc32 \
        --disable-lzma-links ;;
    *) say "liblzma.sh: unknown build $name"; exit 1 ;;
  esac
done

rm -rf "$work"
