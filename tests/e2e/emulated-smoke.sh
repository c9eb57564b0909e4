#!/usr/bin/env bash
# End-to-end smoke of the shipped loader.exe where the kernel runs 32-bit
# code only under emulation (qemu-user), in a WOW64 prefix kept outside the
# build folder. Each start of the 32-bit loader costs more than a minute
# there, so three cases, one start each:
# - the whole road on 64-bit Windows: the 64-bit build, started directly
#   from the temporary folder with the loader's path and arguments, in the
#   loader's folder, and its copy deleted;
# - a Windows 10 release below the package's range: the package's text,
#   whole, in the refusal box;
# - a package cut short: the PackageTruncated box, its caption and style.
# A debugger sees nothing under emulation; the calls are read from Wine's
# relay trace (lib.sh, run_loader_traced) and the probe's record. Every
# topic runs in full on the 64-bit twin (E2E_TIER=twin).
#   emulated-smoke.sh BIN-DIR WORK-DIR
# shellcheck disable=SC2034  # read by lib.sh
E2E_TIER=emulated
. "$(dirname "$0")/lib.sh"
x86_32=$(bash "$(dirname "$0")/../../scripts/detect-32bit.sh" | head -1)
if [ "$x86_32" = none ]; then
  skip "this machine runs no 32-bit x86 code and has no i386 emulation registered; as root, scripts/setup.sh sets it up (qemu-user-static and binfmt_misc)"
fi
e2e_init "$1" "$2" emulated-smoke
echo "32-bit x86 code on this machine: $x86_32"
use_prefix 64

both=$PACKAGES/both.exe
make_package "$both" --setup32 "$PROBE32" --setup64 "$PROBE64" --release-ids 1903-65535 \
  --system-text 'Sorry, %USER% is too old for this product.' || e2e_finish

set_release_id 2004
new_case road setup.exe "$both"
rm -f "$TEMP_DIR/setup.exe"
run_loader ' /lang=de'
check_ran_cleanly
check "64-bit Windows runs the 64-bit build" "$(probe bits)" 64
check "setup program's command line" "$(probe cmdline)" "\"$TEMP_WIN\\setup.exe\" \"$LOADER_WIN\" /lang=de"
check "started directly with that command line" "$(report CreateProcessA.cmdline)" "$(probe cmdline)"
check "current directory given: the loader's folder" "$(report CreateProcessA.directory)" "$CASE_WIN\\"
check "setup program's current directory" "$(probe cwd)" "$CASE_WIN"
check "setup program runs from the copy" "$(probe self)" "$TEMP_WIN\\setup.exe"
check_that "copy is gone after the loader ends" absent "$TEMP_DIR/setup.exe"

set_windows_version win10
set_release_id 1809
new_case release-old release.exe "$both"
run_loader ''
check_box 'Sorry, Windows 10 1809 (October 2018 Update) is too old for this product.'
check_no_launch
set_release_id none
set_windows_version default

cut=$PACKAGES/cut.exe
head -c "$(($(stat -c %s "$both") - 1))" "$both" >"$cut"
new_case truncated cut.exe "$cut"
run_loader ''
check_box "$TEXT_TRUNCATED"
check_no_launch

e2e_finish
