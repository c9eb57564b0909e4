#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (as root),
# then cross-builds static liblzma from Debian's own xz-utils source package
# (scripts/liblzma.sh): a decoder for the Windows stub and an encoder and
# decoder for the Windows build of package-builder. Idempotent: quiet and
# quick when everything is there.
#
# Wine needs 32-bit x86 code for every 32-bit Windows program. Where the
# kernel runs none (scripts/detect-32bit.sh), it sets up the emulation:
# Debian's qemu-user-static, binfmt_misc mounted, the i386 handler
# registered, so that the shipped loader.exe runs under Wine there too.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/build/deps"
log="$top/build/setup.log"
mkdir -p "$deps"

say() { printf 'setup: %s\n' "$*"; }

packages=(
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 mingw-w64-tools
  cmake make g++ clang libclang-rt-14-dev libgtest-dev liblzma-dev nlohmann-json3-dev dpkg-dev
  wine wine64 wine32:i386 fonts-wine xvfb xauth x11-utils imagemagick icoutils osslsigncode openssl 7zip debootstrap
  locales help2man lintian zip unzip hyperfine
  # Windows' code page tables (/usr/share/wine/nls), from which the host
  # build generates the simulated Windows' code pages.
  libwine
)

need_install() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || return 0
  done
  return 1
}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# The machine's own answer, whatever LOADER_X86_32 forces for the tests.
x86_32=$(LOADER_X86_32='' bash "$top/scripts/detect-32bit.sh" | head -1)
if [ "$x86_32" = none ]; then
  say "this kernel runs no 32-bit x86 code, which Wine needs for the shipped loader.exe: setting up its emulation (qemu-user-static, binfmt_misc, the qemu-i386 handler)"
  packages+=(qemu-user-static)
fi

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

# The i386 handler of binfmt_misc: every 32-bit ELF program goes to
# qemu-i386 (flag F: the interpreter is opened now, so it works in any mount
# namespace). Debian's package registers none on amd64, where i386 counts as
# native. A failure is reported, not fatal: the 64-bit twin's tests need no
# 32-bit code.
register_i386_emulation() {
  local misc=/proc/sys/fs/binfmt_misc qemu=/usr/bin/qemu-i386-static
  [ -x "$qemu" ] || { say "no $qemu: the shipped loader.exe cannot run under Wine here"; return 0; }
  if ! mountpoint -q "$misc"; then
    as_root mount -t binfmt_misc binfmt_misc "$misc" || { say "cannot mount binfmt_misc at $misc"; return 0; }
  fi
  if [ ! -e "$misc/qemu-i386" ]; then
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' |
      as_root tee "$misc/register" >/dev/null || { say "cannot register the qemu-i386 handler"; return 0; }
  fi
  [ -e "$misc/qemu-i386" ] && as_root sh -c "echo 1 >$misc/qemu-i386"
  x86_32=$(LOADER_X86_32='' bash "$top/scripts/detect-32bit.sh" | head -1)
  [ "$x86_32" = emulated ] || say "the i386 emulation does not work; the Wine tests run on the 64-bit twin only"
}
[ "$x86_32" = none ] && register_i386_emulation

# The East Asian locales, under which Wine reports the ANSI code pages 932
# (ja_JP), 936 (zh_CN), 949 (ko_KR) and 950 (zh_TW): the double-byte cases of
# tests/e2e/locales.sh. One locale-gen run for all that are missing.
missing_locales=()
for name in ja_JP zh_CN ko_KR zh_TW; do
  locale -a 2>/dev/null | grep -qix "$name.utf-\?8" || missing_locales+=("$name.UTF-8")
done
if [ ${#missing_locales[@]} -gt 0 ]; then
  say "generating the locales ${missing_locales[*]}"
  for name in "${missing_locales[@]}"; do
    grep -qx "$name UTF-8" /etc/locale.gen 2>/dev/null || echo "$name UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  done
  as_root locale-gen >>"$log" 2>&1 || { say "locale-gen failed; see $log"; exit 1; }
fi

# liblzma for the stub and for package-builder.exe, cross-built
# deterministically from Debian's xz-utils source package (see the script).
bash "$top/scripts/liblzma.sh" "$deps" "$log"
