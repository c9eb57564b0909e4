#!/usr/bin/env bash
# Shows the loader at work under Wine: packs the example setup program's
# files (examples/hello-setup/files) into a ZIP archive with stored entries,
# builds a package around the two builds of hello-setup with that archive as
# its data inside the checksum range, runs it on a 64-bit Windows and shows
# what the setup program did: where it ran from, the package it verified,
# the files it unpacked; then runs a truncated copy of the package and a
# Windows the package excludes, and prints the messages the loader shows.
#
#   scripts/demo.sh [BIN-DIR [BUILD-DIR]]
#
# BIN-DIR (or LOADER_BIN_DIR) holds loader.exe and package-builder, default
# build/bin; BUILD-DIR (or LOADER_BUILD_DIR) is the build folder, default
# build/, whose host build (BUILD-DIR/host, or BUILD-DIR itself) holds
# hello-setup in examples/ and boxreader in e2e/. The demo's Wine prefix and
# files go to BUILD-DIR/demo.
#
# Where the kernel runs 32-bit x86 code only under emulation (qemu-i386, set
# up by scripts/setup.sh), the shipped loader runs there all the same, in the
# WOW64 prefix the emulated tests keep outside the clone; a debugger sees
# nothing under emulation, so the calls are read from Wine's relay trace, and
# since each start takes more than a minute only the start of the setup
# program is shown.
set -euo pipefail
# Wine reports code page 1252 here and gives the archive's names outside
# ASCII to the host as UTF-8.
export LC_ALL=C.UTF-8

source "$(dirname "$0")/artifacts.sh"
source "$(dirname "$0")/wine-tiers.sh"
find_artifacts demo "${1:-}" "${2:-}"

demo=$build/demo
export WINEPREFIX=$demo/prefix64
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
unset WINEARCH DISPLAY WAYLAND_DISPLAY TEMP TMP
mkdir -p "$demo"
prefix_time="about 15 s"
x86_32=$(bash "$top/scripts/detect-32bit.sh" | head -1)
case $x86_32 in
  none) fail "this kernel runs no 32-bit x86 code and no emulation of it is registered, so Wine cannot run the 32-bit loader.exe; as root, scripts/setup.sh sets the emulation up" ;;
  emulated)
    echo "demo: this kernel runs 32-bit x86 code only under emulation (qemu-i386), so the shipped 32-bit loader.exe runs emulated: each start takes more than a minute"
    wine64_first "$demo/wine64-shims" || fail "wine64 is not installed"
    WINEPREFIX=$(emulated_prefix_dir) || fail "no folder for the emulated prefix"
    prefix_time="about 7 minutes under emulation" ;;
esac
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

heading() { printf '\n== %s\n' "$*"; }
value() { sed -n "s/^$1=//p" "$2" | head -1 | tr -d '\r'; }

examples=$(dirname "$e2e")/examples
for bits in 32 64; do
  [ -f "$examples/hello-setup$bits.exe" ] || fail "no $examples/hello-setup$bits.exe: build the host tree first (make build)"
done
command -v 7zz >/dev/null || fail "7zz is not installed (scripts/setup.sh installs Debian's 7zip)"

heading "Packing examples/hello-setup/files into a ZIP archive with stored entries"
rm -f "$demo/files.zip"
(cd "$top/examples/hello-setup/files" && 7zz a -tzip -mx0 -mcu=on "$demo/files.zip" . >/dev/null)
echo "   $demo/files.zip: $(stat -c %s "$demo/files.zip") bytes"

heading "Building a package: loader.exe + hello-setup (32-bit and 64-bit) + the archive inside the checksum range"
"$bin/package-builder" build --stub "$bin/loader.exe" \
  --setup32 "$examples/hello-setup32.exe" --setup64 "$examples/hello-setup64.exe" \
  --extra-inside "$demo/files.zip" \
  --systems vista,7,8,8.1,10,later \
  --system-text 'This product does not run on %USER%.' \
  -o "$demo/setup.exe" | sed 's/^/   /'
"$bin/package-builder" inspect "$demo/setup.exe" | sed 's/^/   /'

# The emulated tests' prefix carries their mark; the demo's own, its own.
ready=$WINEPREFIX/.demo-ready
[ "$x86_32" = emulated ] && ready=$WINEPREFIX/.e2e-ready
if [ ! -f "$ready" ]; then
  heading "Making a 64-bit Wine prefix in $WINEPREFIX (once, $prefix_time)"
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >"$demo/wineboot.log" 2>&1 || fail "wineboot failed, see $demo/wineboot.log"
  wineserver -w
  touch "$ready"
fi
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may run already

drive_c=$WINEPREFIX/drive_c
rm -rf "$drive_c/demo"
mkdir -p "$drive_c/demo/Downloads"
cp "$demo/setup.exe" "$drive_c/demo/Downloads/setup.exe"

# boxreader starts the loader with this exact command line and reports any
# message box instead of showing it. Under emulation Wine starts the loader
# (the path and ARGUMENTS, which Wine quotes where they hold spaces) and the
# report is made from its relay trace.
#   run COMMAND-LINE LOADER-PATH [ARGUMENTS...]
run() {
  printf '%s' "$1" >"$drive_c/demo/cmdline.txt"
  if [ "$x86_32" != emulated ]; then
    timeout 120 \
      wine "$e2e/boxreader.exe" 'C:\demo\cmdline.txt' </dev/null >"$drive_c/demo/report.txt" 2>/dev/null \
      || fail "the run did not finish (see $drive_c/demo/report.txt)"
    return
  fi
  shift
  wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d 'user32.MessageBoxA;kernel32.CreateProcessA' /f \
    </dev/null >/dev/null 2>&1
  local rc=0
  WINEDEBUG=-all,+relay timeout 600 wine "$@" </dev/null >/dev/null \
    2>"$demo/relay.txt" || rc=$?
  wine reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f </dev/null >/dev/null 2>&1
  [ "$rc" = 124 ] && fail "the run did not finish (see $demo/relay.txt)"
  { relay_report <"$demo/relay.txt"; echo "exit=$rc"; } >"$drive_c/demo/report.txt"
}

if [ "$x86_32" = emulated ]; then
  echo "   (under emulation only this start is shown; the refusals, a truncated download and Windows XP, run in make test's smoke)"
fi
heading "Running it on 64-bit Windows 10"
# hello-setup unpacks into the folder after /dest and writes what it did to
# the file after /log; /S keeps its message box closed.
rm -rf "$drive_c/demo/Installed"
rm -f "$drive_c/demo/hello.log"
cmdline='"C:\demo\Downloads\setup.exe" /S /dest C:\demo\Installed /log C:\demo\hello.log'
# Wine quotes only the arguments that hold spaces.
[ "$x86_32" = emulated ] && cmdline='C:\demo\Downloads\setup.exe /S /dest C:\demo\Installed /log C:\demo\hello.log'
echo "   command line: $cmdline"
run "$cmdline" 'C:\demo\Downloads\setup.exe' /S /dest 'C:\demo\Installed' /log 'C:\demo\hello.log'
log=$drive_c/demo/hello.log
[ -f "$log" ] || { cat "$drive_c/demo/report.txt"; fail "the setup program did not run"; }
echo "   hello-setup reported:"
tr -d '\r' <"$log" | sed 's/^/     /'
echo "   Loader exit code:    $(value exit "$drive_c/demo/report.txt")"
if diff -r "$top/examples/hello-setup/files" "$drive_c/demo/Installed" >/dev/null; then
  echo "   C:\demo\Installed holds every file of examples/hello-setup/files, byte for byte."
else
  fail "C:\demo\Installed differs from examples/hello-setup/files"
fi
self=$(tr -d '\r' <"$log" | sed -n 's/^Program: //p')
copy=$drive_c/${self:3}
copy=${copy//\\//}
if [ -e "$copy" ]; then
  echo "   The temporary copy is still there: $self"
else
  echo "   The temporary copy was removed after the setup program ended."
fi

# Under emulation the demo ends with the start.
[ "$x86_32" = emulated ] && exit 0

heading "Running a truncated download of the same package"
size=$(stat -c %s "$demo/setup.exe")
head -c $((size - 1000)) "$demo/setup.exe" >"$drive_c/demo/Downloads/setup-partial.exe"
run '"C:\demo\Downloads\setup-partial.exe"'
text=$(sed -n 's/^MessageBoxA.text=//p' "$drive_c/demo/report.txt" | tr -d '\r')
caption=$(sed -n 's/^MessageBoxA.caption=//p' "$drive_c/demo/report.txt" | tr -d '\r')
echo "   The loader shows a message box:"
echo "     caption: $(printf '%b' "$caption")"
echo "     text:    $(printf '%b' "$text")"
echo "   Loader exit code:    $(value exit "$drive_c/demo/report.txt")"

heading "Running on Windows XP, which the package excludes"
wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d winxp /f </dev/null >/dev/null 2>&1
run '"C:\demo\Downloads\setup.exe"'
wine reg delete 'HKCU\Software\Wine' /v Version /f </dev/null >/dev/null 2>&1
text=$(sed -n 's/^MessageBoxA.text=//p' "$drive_c/demo/report.txt" | tr -d '\r')
echo "   The loader shows: $(printf '%b' "$text")"
