#!/usr/bin/env bash
# End-to-end, the Windows build of package-builder (package-builder.exe, a
# 64-bit console program) under Wine: from the same inputs it writes the same
# bytes as the Linux build, including a text and a version string with
# characters outside the ANSI code page given on the command line and the
# author's icon, and reads and writes files whose names hold such
# characters; both builds' inspect reports agree, and extract gives back
# the inputs;
# a second build replaces the output in one step; a refused build (a
# swapped pair of the real probes among them) leaves everything as it was;
# a program linked for a newer Windows than the package accepts is built
# with a warning. Finally the package it made runs. The builder's stub is
# loader.exe, the one beside it, in both tiers; for the 64-bit twin the
# package that runs is built by package-builder.exe around loader64.exe.
#   windows-builder.sh BIN-DIR WORK-DIR
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2" windows-builder
WIN_BUILDER=$BIN_DIR/package-builder.exe
STUB=$BIN_DIR/loader.exe
[ -f "$WIN_BUILDER" ] || skip "package-builder.exe is not built ($WIN_BUILDER); run make tools-win"
[ -f "$STUB" ] || skip "loader.exe, the builder's stub, is not built ($STUB)"
use_prefix 64

# win_builder ARGUMENTS...: package-builder.exe under Wine (win_console).
win_builder() { win_console "$WIN_BUILDER" "$@"; }

# builder_case NAME: a case of builder runs (no loader run, so no loader
# details for a failure to show).
builder_case() {
  echo "case $1"
  CASE_FAILED=1
}

# The inputs on C:, the stub beside the builder (its default).
in=$C_DRIVE/e2e/builder-in
out=$C_DRIVE/e2e/builder-out
rm -rf "$in" "$out"
mkdir -p "$in" "$out"
cp "$REAL_PROBE32" "$in/setup32.exe"
cp "$REAL_PROBE64" "$in/setup64.exe"
printf '\xEF\xBB\xBFThis setup needs 64-bit Windows.\nИзвините.\n' >"$in/architecture.txt"
head -c 3000 /dev/urandom >"$in/extra.bin"
"$WORK/../tests/make-test-icon" "$in/icon.ico" 16 32 256 || skip "make-test-icon is not built"
system_text='%USER% wird nicht unterstützt — 対応していません'
options=(--systems xp,vista,7,8,8.1,10 --release-ids 1607-22000 --elevation 2
         --lzma-preset 7 --dictionary-size 256K --version-info 'ProductName=Пример 例' --version-info FileVersion=2.1)

builder_case build
first_build=(--setup32 'C:\e2e\builder-in\setup32.exe' --setup64 'C:\e2e\builder-in\setup64.exe'
  "${options[@]}" --system-text "$system_text" --architecture-text-file 'C:\e2e\builder-in\architecture.txt'
  --extra-inside 'C:\e2e\builder-in\extra.bin' --icon 'C:\e2e\builder-in\icon.ico')
win_builder build "${first_build[@]}" -o 'C:\e2e\builder-out\setup.exe'
check "package-builder.exe build exits 0" "$WIN_RC" 0
check "nothing on stderr" "$(cat "$LOGS/win.err")" ""
LC_ALL=C.UTF-8 "$BUILDER" build --stub "$STUB" --setup32 "$in/setup32.exe" --setup64 "$in/setup64.exe" \
  "${options[@]}" --system-text "$system_text" --architecture-text-file "$in/architecture.txt" \
  --extra-inside "$in/extra.bin" --icon "$in/icon.ico" -o "$PACKAGES/host.exe" >"$LOGS/host.out" 2>&1
check "the Linux build exits 0" "$?" 0
summary() { sed 's/^package-builder: wrote .*: \([0-9]* bytes (.*)\)$/\1/' "$1"; }
check "the same summary" "$(summary "$LOGS/win.out")" "$(summary "$LOGS/host.out")"
check_that "byte for byte the Linux build's package" cmp "$out/setup.exe" "$PACKAGES/host.exe"
"$BUILDER" inspect "$out/setup.exe" >"$LOGS/host-inspect.txt" 2>&1
check "the Linux inspect passes it" "$?" 0
check "with the text as given" "$(grep -A1 SystemText "$LOGS/host-inspect.txt" | tail -1)" "    | $system_text"
check "and the version string" "$(grep '^    ProductName' "$LOGS/host-inspect.txt")" "    ProductName      Пример 例"

builder_case inspect
win_builder inspect 'C:\e2e\builder-out\setup.exe'
check "package-builder.exe inspect exits 0" "$WIN_RC" 0
check "the report of the Linux build, but for the file name" "$(tail -n +2 "$LOGS/win.out")" \
  "$(tail -n +2 "$LOGS/host-inspect.txt")"
check "first line names the file as given" "$(head -1 "$LOGS/win.out")" 'C:\e2e\builder-out\setup.exe: '"$(stat -c %s "$out/setup.exe")"' bytes'

builder_case extract
extracted=$C_DRIVE/e2e/builder-extracted
rm -rf "$extracted"
mkdir -p "$extracted"
win_builder extract 'C:\e2e\builder-out\setup.exe' --payload32 'C:\e2e\builder-extracted\Программа32.exe' \
  --payload64 'C:\e2e\builder-extracted\setup64.exe' --data-inside 'C:\e2e\builder-extracted\extra.bin'
check "package-builder.exe extract exits 0" "$WIN_RC" 0
check_that "the 32-bit build given back, to a name outside the code page" cmp "$extracted/Программа32.exe" "$in/setup32.exe"
check_that "the 64-bit build given back" cmp "$extracted/setup64.exe" "$in/setup64.exe"
check_that "the data inside the range given back" cmp "$extracted/extra.bin" "$in/extra.bin"

builder_case replace
cp "$out/setup.exe" "$PACKAGES/first.exe"
win_builder build --setup32 'C:\e2e\builder-in\setup32.exe' --refuse-64bit -o 'C:\e2e\builder-out\setup.exe'
check "a second build over the output exits 0" "$WIN_RC" 0
"$BUILDER" build --stub "$STUB" --setup32 "$in/setup32.exe" --refuse-64bit -o "$PACKAGES/host2.exe" >/dev/null 2>&1
check_that "the output is the new package" cmp "$out/setup.exe" "$PACKAGES/host2.exe"
check "no temporary file left" "$(ls -A "$out")" "setup.exe"

builder_case "names outside the ANSI code page"
cp "$REAL_PROBE32" "$in/Установка.exe"
"$BUILDER" build --stub "$STUB" --setup32 "$in/setup32.exe" -o "$PACKAGES/host3.exe" >/dev/null 2>&1
win_builder build --setup32 'C:\e2e\builder-in\Установка.exe' -o 'C:\e2e\builder-out\セットアップ.exe'
check "package-builder.exe build exits 0" "$WIN_RC" 0
check_that "it read and wrote those files" cmp "$out/セットアップ.exe" "$PACKAGES/host3.exe"
rm -f "$out/セットアップ.exe"

builder_case refused
cp "$out/setup.exe" "$PACKAGES/before.exe"
win_builder build --stub 'C:\e2e\builder-out\setup.exe' --setup32 'C:\e2e\builder-in\setup32.exe' \
  -o 'C:\e2e\builder-out\setup.exe'
check "a package as stub: exit code 1" "$WIN_RC" 1
check "one line on stderr" "$(wc -l <"$LOGS/win.err")" 1
check_that "the output is untouched" cmp "$out/setup.exe" "$PACKAGES/before.exe"
check "nothing else written" "$(ls -A "$out")" "setup.exe"
win_builder build --setup32 'C:\e2e\builder-in\setup32.exe' --no-such-option -o 'C:\e2e\builder-out\x.exe'
check "an unknown option: exit code 2" "$WIN_RC" 2
win_builder build --setup32 'C:\e2e\builder-in\setup64.exe' --setup64 'C:\e2e\builder-in\setup32.exe' \
  -o 'C:\e2e\builder-out\x.exe'
check "a swapped pair: exit code 1" "$WIN_RC" 1
check "the line names the file and what it is" "$(cat "$LOGS/win.err")" \
  'package-builder: error: C:\e2e\builder-in\setup64.exe is an x86-64 program: give it as --setup64'
check "nothing written" "$(ls -A "$out")" "setup.exe"

builder_case "a program linked for a newer Windows"
# The 64-bit probe with its subsystem version made 6.0 (Vista).
cp "$REAL_PROBE64" "$in/vista64.exe"
pe=$(od -An -tu4 -j60 -N4 "$in/vista64.exe" | tr -d ' ')
printf '\x06\x00\x00\x00' | dd of="$in/vista64.exe" bs=1 seek=$((pe + 24 + 48)) conv=notrunc status=none
win_builder build --setup32 'C:\e2e\builder-in\setup32.exe' --setup64 'C:\e2e\builder-in\vista64.exe' \
  --systems xp,vista,7 -o 'C:\e2e\builder-out\vista.exe'
check "built: exit code 0" "$WIN_RC" 0
check "with a warning naming both" "$(cat "$LOGS/win.err")" \
  'package-builder: warning: C:\e2e\builder-in\vista64.exe needs Windows 6.0 or later, but the package accepts Windows XP x64, where Windows will not start it; drop xp from --systems or link the program for 5.2'
"$BUILDER" inspect "$out/vista.exe" >"$LOGS/vista-inspect.txt" 2>&1
check "inspect passes it with a warning" "$?" 0
check "and says why" "$(grep "^  warn" "$LOGS/vista-inspect.txt")" \
  "  warn  program64: x86-64 GUI program, $(stat -c %s "$REAL_PROBE64") bytes, needs Windows 6.0: the package accepts Windows XP x64, where Windows will not start it (LaunchFailed)"
rm -f "$out/vista.exe"

# The first package of the Windows build, run by the loader on this
# 64-bit Windows 10 of a release in its range.
if [ "$E2E_TIER" = twin ]; then
  builder_case "the same package around the twin"
  cp "$LOADER" "$in/loader64.exe"
  # The twin's probes, both x86-64 programs, in the slots they report.
  cp "$PROBE32" "$in/slot32.exe"
  cp "$PROBE64" "$in/slot64.exe"
  twin_build=("${first_build[@]}")
  twin_build[1]='C:\e2e\builder-in\slot32.exe'
  twin_build[3]='C:\e2e\builder-in\slot64.exe'
  win_builder build --stub 'C:\e2e\builder-in\loader64.exe' --no-program-check "${twin_build[@]}" \
    -o 'C:\e2e\builder-out\twin.exe'
  check "package-builder.exe build exits 0" "$WIN_RC" 0
  cp "$out/twin.exe" "$PACKAGES/first.exe"
fi
set_release_id 2009
new_case run setup.exe "$PACKAGES/first.exe"
run_loader ' /S'
check_ran_cleanly
check "the build for the loader's $LOADER_WINDOWS-bit Windows runs" "$(probe_slot)" "$LOADER_WINDOWS"

e2e_finish
