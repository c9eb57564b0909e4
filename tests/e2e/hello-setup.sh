#!/usr/bin/env bash
# End-to-end, the example setup program (examples/hello-setup) in a package
# with a stored ZIP archive, made by 7-Zip, as its data inside the checksum
# range (64-bit Windows, code page 1252). Started through the loader plainly,
# with "/temp", and from a folder the code page cannot spell (the loader
# passes its short path, which the setup program's library opens), it
# verifies its package and unpacks every file byte for byte; started on a
# package with one byte changed, it unpacks nothing and says why. On the
# twin both payload slots hold the 64-bit build.
#   hello-setup.sh BIN-DIR WORK-DIR
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2" hello-setup

examples=$(cd "$WORK/../examples" 2>/dev/null && pwd) || skip "no examples folder beside $WORK"
HELLO32=$examples/hello-setup32.exe
HELLO64=$examples/hello-setup64.exe
[ "$E2E_TIER" = twin ] && HELLO32=$HELLO64
for f in "$HELLO32" "$HELLO64"; do [ -f "$f" ] || skip "$(basename "$f") is not built ($f); MinGW missing?"; done
command -v 7zz >/dev/null || skip "7zz (Debian's 7zip) is not installed"
# Wine gives the archive's names outside ASCII to the host as UTF-8, and
# reports code page 1252, under this locale.
locale -a 2>/dev/null | grep -qix 'C.utf-\?8' || skip "the locale C.UTF-8 is missing"
export LC_ALL=C.UTF-8
use_prefix 64

# The example's files, and one larger than the setup program's 64 KiB copy
# piece, stored in a ZIP archive as an author would make it.
files=$PACKAGES/files
cp -r "$(dirname "$0")/../../examples/hello-setup/files" "$files"
LC_ALL=C awk 'BEGIN { srand(22); for (i = 0; i < 200000; i++) printf "%c", int(rand() * 256) }' >"$files/data/random.bin"
(cd "$files" && 7zz a -tzip -mx0 -mcu=on "$PACKAGES/files.zip" . >"$LOGS/7zz.log") || { echo "7zz failed"; exit 1; }
file_count=$(find "$files" -type f | wc -l)
byte_count=$(find "$files" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
package=$PACKAGES/hello.exe
make_package "$package" --setup32 "$HELLO32" --setup64 "$HELLO64" --extra-inside "$PACKAGES/files.zip" || e2e_finish

# hello_log PREFIX: the line of the setup program's log that starts with PREFIX.
hello_log() { tr -d '\r' <"$CONTROL/log.txt" 2>/dev/null | grep -a "^$1" | head -1; }

# check_unpacked FOLDER WINDOWS-FOLDER: the log's last line, and every file
# of the archive in FOLDER as it went in.
check_unpacked() {
  check "the setup program's last line" "$(tr -d '\r' <"$CONTROL/log.txt" 2>/dev/null | tail -1)" \
    "Done: $file_count files, $byte_count bytes into $2"
  check_that "every file unpacked byte for byte" diff -r "$files" "$1"
}

# The loader started plainly: the copy in the temporary folder, the build of
# the loader's Windows.
new_case plain setup.exe "$package"
rm -f "$TEMP_DIR/setup.exe"
run_loader " /S /dest $CASE_WIN\\out /log $CONTROL_WIN\\log.txt"
check "no message box" "$(box_count)" 0
check "exit code 0" "$EXIT" 0
bits=$LOADER_WINDOWS
[ "$E2E_TIER" = twin ] && bits=64
check "the build of the loader's Windows ran" "$(hello_log 'Hello Setup')" "Hello Setup ($bits-bit build)"
check "it ran from the temporary folder" "$(hello_log 'Program: ')" "Program: $TEMP_WIN\\setup.exe"
check "its first argument, the package" "$(hello_log 'Package: ')" "Package: $LOADER_WIN"
check "its checksum verified" "$(hello_log 'Checksum: ')" \
  "Checksum: $(("$(stat -c %s "$package")" - "$(stat -c %s "$LOADER")")) bytes verified"
check_unpacked "$CASE_DIR/out" "$CASE_WIN\\out"
check_that "the copy is gone after the loader ends" absent "$TEMP_DIR/setup.exe"

# "/temp FOLDER": the copy there; "/32" keeps the 32-bit build on 64-bit Windows.
new_case slash-temp setup.exe "$package"
mkdir -p "$CASE_DIR/scratch"
run_loader " /temp $CASE_WIN\\scratch /32 /S /dest $CASE_WIN\\out /log $CONTROL_WIN\\log.txt"
check "no message box" "$(box_count)" 0
bits=32
[ "$E2E_TIER" = twin ] && bits=64
check "the 32-bit slot's build ran" "$(hello_log 'Hello Setup')" "Hello Setup ($bits-bit build)"
check "it ran from the /temp folder" "$(hello_log 'Program: ')" "Program: $CASE_WIN\\scratch\\setup.exe"
check "its first argument, the package" "$(hello_log 'Package: ')" "Package: $LOADER_WIN"
check_unpacked "$CASE_DIR/out" "$CASE_WIN\\out"
check_that "the copy is gone after the loader ends" absent "$CASE_DIR/scratch/setup.exe"

# A folder the code page cannot spell: the loader passes its short path, the
# library opens it, and HelloSetup beside it is the folder.
new_case cyrillic setup.exe "$package"
place_loader 'Иван' setup.exe
short=$(wine_short "$LOADER_WIN")
run_loader -utf8 " /S /log $CONTROL_WIN\\log.txt"
check "no message box" "$(box_count)" 0
check "Wine made a short name" "$(case $short in *'~'*) echo yes ;; esac)" yes
check "its first argument, the short path" "$(hello_log 'Package: ')" "Package: $short"
check_unpacked "$CASE_DIR/Иван/HelloSetup" "${short%\\*}\\HelloSetup"

# One byte of the archive changed: the setup program, started on the package
# by hand (the loader would refuse it), verifies and unpacks nothing.
new_case damaged setup.exe "$package"
offset=$(($(stat -c %s "$package") - 100))
byte=$(od -An -tu1 -j "$offset" -N1 "$package" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 255)))" | dd of="$LOADER_FILE" bs=1 seek="$offset" conv=notrunc status=none
(cd "$CONTROL" && timeout "$RUN_TIMEOUT" wine "$HELLO64" "$LOADER_WIN" /S /dest "$CASE_WIN\\out" \
  /log "$CONTROL_WIN\\log.txt" </dev/null >/dev/null 2>&1)
check "exit code 1" "$?" 1
check "the setup program says why" "$(tr -d '\r' <"$CONTROL/log.txt" | tail -1)" \
  "Failed: cannot use the package: the package is damaged: its checksum does not match"
check_that "nothing unpacked" absent "$CASE_DIR/out"

e2e_finish
