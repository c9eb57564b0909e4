#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (as root),
# then cross-builds static liblzma from Debian's own xz-utils source package
# (scripts/liblzma.sh): a decoder for the Windows stub and an encoder and
# decoder for the Windows build of package-builder. Idempotent: quiet and
# quick when everything is there.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/build/deps"
log="$top/build/setup.log"
mkdir -p "$deps"

say() { printf 'setup: %s\n' "$*"; }

packages=(
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 mingw-w64-tools
  cmake make g++ clang libclang-rt-14-dev libgtest-dev liblzma-dev dpkg-dev
  wine wine64 wine32:i386 fonts-wine xvfb xauth x11-utils imagemagick osslsigncode openssl 7zip debootstrap
  locales
)

need_install() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || return 0
  done
  return 1
}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture (for 32-bit Wine)"
  as_root dpkg --add-architecture i386
fi

if need_install; then
  say "apt-get update"
  as_root apt-get update -qq >>"$log" 2>&1
  say "installing Debian packages (this takes a few minutes once)"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" >>"$log" 2>&1 \
    || { say "apt-get install failed; see $log"; tail -20 "$log"; exit 1; }
fi

# The Japanese locale, under which Wine reports the ANSI code page 932 (the
# double-byte cases of tests/e2e/locales.sh).
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  say "generating the locale ja_JP.UTF-8"
  if ! grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >>"$log" 2>&1 || { say "locale-gen failed; see $log"; exit 1; }
fi

# liblzma for the stub and for package-builder.exe, cross-built
# deterministically from Debian's xz-utils source package (see the script).
bash "$top/scripts/liblzma.sh" "$deps" "$log"
