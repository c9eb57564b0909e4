#!/usr/bin/env bash
# End-to-end, every locale (64-bit Windows, the loader under WOW64): a loader
# and a temporary folder under a Cyrillic name on code page 1252 are reached
# through the short names Wine makes, and on code page 932 a Japanese loader
# name whose first character ends in the byte 0x5C, and a "/temp" folder
# whose last character does, split by characters.
#   locales.sh BIN-DIR WORK-DIR
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2" locales

# Wine takes file names and command-line arguments as UTF-8 and reports the
# ANSI code page of the locale: 1252 for C.UTF-8, 932 for ja_JP.UTF-8.
locale -a 2>/dev/null | grep -qix 'C.utf-\?8' || skip "the locale C.UTF-8 is missing"
export LC_ALL=C.UTF-8
use_prefix 64

# The prefix's TEMP and TMP back to TEMP_WIN (the case cyrillic-temp changes
# them), at the end also when the script is cut short.
restore_temp() {
  wine_reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d "$TEMP_WIN" /f
  wine_reg add 'HKCU\Environment' /v TMP /t REG_SZ /d "$TEMP_WIN" /f
}
trap 'restore_temp; e2e_cleanup' EXIT
# A run killed before it could restore them left the Cyrillic TEMP behind.
case $TEMP_WIN in
  *'\e2e\cyrillic-temp\'*)
    TEMP_WIN="$(timeout "$RUN_TIMEOUT" wine cmd /c 'echo %USERPROFILE%' </dev/null 2>/dev/null | tr -d '\r\n')\\Temp"
    TEMP_DIR=$(unix_path "$TEMP_WIN")
    restore_temp
    ;;
esac

package=$PACKAGES/both.exe
make_package "$package" --setup32 "$PROBE32" --setup64 "$PROBE64" || e2e_finish

# wine_short PATH: the short form of a Windows path without spaces, as Wine
# makes it (cmd's %~s).
wine_short() {
  timeout "$RUN_TIMEOUT" wine cmd /c "for %I in ($1) do @echo %~sI" </dev/null 2>/dev/null | tr -d '\r\n'
}

# wine_exists PATH: true when Wine finds a file at the path (without spaces).
wine_exists() {
  [ "$(timeout "$RUN_TIMEOUT" wine cmd /c "if exist $1 echo yes" </dev/null 2>/dev/null | tr -d '\r\n')" = yes ]
}

# place_loader FOLDER NAME: moves the case's loader into the subfolder FOLDER
# of the case folder as NAME (both UTF-8) and points LOADER_WIN at it.
place_loader() {
  mkdir -p "$CASE_DIR/$1"
  mv "$LOADER_FILE" "$CASE_DIR/$1/$2"
  LOADER_FILE=$CASE_DIR/$1/$2
  LOADER_WIN="$CASE_WIN\\$1\\$2"
}

# ---- Code page 1252 ----------------------------------------------------------

# A loader in a folder the code page cannot spell: GetModuleFileNameA gives
# '?' for each Cyrillic letter, which no ANSI call can open.
new_case cyrillic-loader setup.exe "$package"
place_loader 'Иван' setup.exe
short=$(wine_short "$LOADER_WIN")
rm -f "$TEMP_DIR/setup.exe"
run_loader -utf8 ' /S'
check_ran_cleanly
check "Wine made a short name" "$(case $short in *'~'*) echo yes ;; esac)" yes
check "first argument: the short path Wine makes" "$(probe cmdline)" "\"$TEMP_WIN\\setup.exe\" \"$short\" /S"
check_that "the first argument names a file that exists" wine_exists "$short"
check "current directory: the short folder" "$(report CreateProcessA.directory)" "${short%\\*}\\"
check "copy named like the loader" "$(probe self)" "$TEMP_WIN\\setup.exe"
check_that "copy is gone after the loader ends" absent "$TEMP_DIR/setup.exe"

# The folder after "/temp" under a Cyrillic name: the wide command line
# tells the loader which folder the '?' of the ANSI one stand for.
new_case cyrillic-slash-temp setup.exe "$package"
mkdir -p "$CASE_DIR/Сборка"
run_loader -utf8 " /temp $CASE_WIN\\Сборка"
check_ran_cleanly
check "the copy ran from the folder Сборка" "$(probe self)" "$CASE_WIN\\??????\\setup.exe"
copy=$(probe cmdline | sed -n 's/^"\([^"]*\)".*/\1/p')
check "written under the short form, which has no '?'" "$(case $copy in *'?'*) ;; *'~'*) echo yes ;; esac)" yes
check "the arguments passed on as the ANSI line has them" "$(probe cmdline)" \
  "\"$copy\" \"$LOADER_WIN\" /temp $CASE_WIN\\??????"
check_that "copy is gone after the loader ends" absent "$CASE_DIR/Сборка/setup.exe"

# A user whose TEMP lies under a Cyrillic folder, the loader elsewhere.
new_case cyrillic-temp setup.exe "$package"
mkdir -p "$CASE_DIR/Пользователь/Temp"
temp_win="$CASE_WIN\\Пользователь\\Temp"
wine_reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d "$temp_win" /f
wine_reg add 'HKCU\Environment' /v TMP /t REG_SZ /d "$temp_win" /f
temp_short=$(wine_short "$temp_win")
run_loader -utf8 ''
check_ran_cleanly
check "Wine made a short name" "$(case $temp_short in *'~'*) echo yes ;; esac)" yes
check "copy written in the short form of the temporary folder" "$(probe cmdline)" \
  "\"$temp_short\\setup.exe\" \"$LOADER_WIN\""
check "started directly with that command line" "$(report CreateProcessA.cmdline)" "$(probe cmdline)"
check_that "copy is gone after the loader ends" absent "$CASE_DIR/Пользователь/Temp/setup.exe"
restore_temp

# ---- Code page 932 -----------------------------------------------------------

if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  echo "SKIP: the code page 932 cases need the locale ja_JP.UTF-8 (scripts/setup.sh generates it)"
  e2e_finish
fi
export LC_ALL=ja_JP.UTF-8
# The prefix's wineserver started under C.UTF-8: a fresh one for this locale.
wineserver -k >/dev/null 2>&1; wineserver -w; wineserver -p </dev/null >/dev/null 2>&1

# from932 TEXT: code page 932 bytes as UTF-8, for comparing.
from932() { printf '%s' "$1" | iconv -f CP932 -t UTF-8 2>/dev/null || printf '<not CP932: %s>' "$1"; }

# ソフト.exe: ソ is 83 5C, so a split by bytes would take C:\e2e\dbcs-name\ソ
# for the folder (which does not exist) and フト.exe for the name.
new_case dbcs-name 'ソフト.exe' "$package"
rm -f "$TEMP_DIR/ソフト.exe"
run_loader -utf8 ''
check_ran_cleanly
check "the copy is named ソフト.exe" "$(from932 "$(probe self)")" "$TEMP_WIN\\ソフト.exe"
check "current directory given: the loader's folder" "$(from932 "$(report CreateProcessA.directory)")" "$CASE_WIN\\"
check "setup program's current directory" "$(from932 "$(probe cwd)")" "$CASE_WIN"
check "setup program's command line" "$(from932 "$(probe cmdline)")" "\"$TEMP_WIN\\ソフト.exe\" \"$LOADER_WIN\""
check_that "copy is gone after the loader ends" absent "$TEMP_DIR/ソフト.exe"

# A "/temp" folder whose last character ends in 0x5C still gets its backslash.
new_case dbcs-temp setup.exe "$package"
mkdir -p "$CASE_DIR/ソ"
run_loader -utf8 " /temp $CASE_WIN\\ソ"
check_ran_cleanly
check "copy inside the folder ソ" "$(from932 "$(probe self)")" "$CASE_WIN\\ソ\\setup.exe"
check_that "copy is gone after the loader ends" absent "$CASE_DIR/ソ/setup.exe"

e2e_finish
