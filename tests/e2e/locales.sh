#!/usr/bin/env bash
# End-to-end, every locale (64-bit Windows, the loader under WOW64): a loader
# and a temporary folder under a Cyrillic name on code page 1252 are reached
# through the short names Wine makes; on the double-byte code pages 932, 936,
# 949 and 950 a loader named in the code page's script, whose first character
# ends in the byte 0x5C where the code page has such characters, and a
# "/temp" folder whose last character does, split by characters, and a loader
# in a folder the code page cannot spell is reached through its short form.
#   locales.sh BIN-DIR WORK-DIR
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2" locales

# Wine takes file names and command-line arguments as UTF-8 and reports the
# ANSI code page of the locale: 1252 for C.UTF-8, 932 for ja_JP.UTF-8, 936
# for zh_CN.UTF-8, 949 for ko_KR.UTF-8, 950 for zh_TW.UTF-8.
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

# wine_exists PATH: true when Wine finds a file at the path (without spaces).
wine_exists() {
  [ "$(timeout "$RUN_TIMEOUT" wine cmd /c "if exist $1 echo yes" </dev/null 2>/dev/null | tr -d '\r\n')" = yes ]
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

# ---- Double-byte code pages -------------------------------------------------

# from_code_page CP TEXT: code page CP's bytes as UTF-8, for comparing.
from_code_page() { printf '%s' "$2" | iconv -f "CP$1" -t UTF-8 2>/dev/null || printf '<not CP%s: %s>' "$1" "$2"; }

# double_byte_cases CP LOCALE FOLDER NAME TEMP-FOLDER UNSPELLED NUMBERED: the
# cases of the double-byte code page CP, which Wine reports under
# LC_ALL=LOCALE. A loader NAME, in the case folder's subfolder FOLDER ("" for
# none), is copied under its own name and started in its own folder; a
# "/temp" folder TEMP-FOLDER ("" for none) gets its backslash; the loader
# NAME in a folder UNSPELLED that the code page cannot spell ("" for none) is
# reached through the short path Wine makes; a loader NUMBERED, three
# double-byte characters and a letter, whose name is taken, is copied with
# the digits in front (its last four characters), no character cut in two.
# Without the locale the cases say SKIP.
double_byte_cases() {
  local cp=$1 locale=$2 folder=$3 name=$4 temp_folder=$5 unspelled=$6 numbered=$7 where short loader_short copy
  if ! locale -a 2>/dev/null | grep -qix "${locale%.*}.utf-\?8"; then
    echo "SKIP: the code page $cp cases need the locale $locale (scripts/setup.sh generates it)"
    return
  fi
  export LC_ALL=$locale
  # The prefix's wineserver started under another locale: a fresh one for this.
  wineserver -k >/dev/null 2>&1; wineserver -w; wineserver -p </dev/null >/dev/null 2>&1

  new_case "dbcs-name-$cp" "$name" "$package"
  where=$CASE_WIN
  if [ -n "$folder" ]; then
    place_loader "$folder" "$name"
    where="$CASE_WIN\\$folder"
  fi
  rm -f "$TEMP_DIR/$name"
  run_loader -utf8 ''
  check_ran_cleanly
  check "the copy is named $name" "$(from_code_page "$cp" "$(probe self)")" "$TEMP_WIN\\$name"
  check "current directory given: the loader's folder" \
    "$(from_code_page "$cp" "$(report CreateProcessA.directory)")" "$where\\"
  check "setup program's current directory" "$(from_code_page "$cp" "$(probe cwd)")" "$where"
  check "setup program's command line" "$(from_code_page "$cp" "$(probe cmdline)")" \
    "\"$TEMP_WIN\\$name\" \"$LOADER_WIN\""
  check_that "copy is gone after the loader ends" absent "$TEMP_DIR/$name"

  if [ -n "$temp_folder" ]; then
    new_case "dbcs-temp-$cp" setup.exe "$package"
    mkdir -p "$CASE_DIR/$temp_folder"
    run_loader -utf8 " /temp $CASE_WIN\\$temp_folder"
    check_ran_cleanly
    check "copy inside the folder $temp_folder" "$(from_code_page "$cp" "$(probe self)")" \
      "$CASE_WIN\\$temp_folder\\setup.exe"
    check_that "copy is gone after the loader ends" absent "$CASE_DIR/$temp_folder/setup.exe"
  fi

  if [ -n "$unspelled" ]; then
    # cmd's %~s leaves the last name long: the folder's short form is read
    # through a file beside the loader, the loader's from the loader's answer,
    # and proven to open the loader.
    new_case "dbcs-unspelled-$cp" "$name" "$package"
    place_loader "$unspelled" "$name"
    : >"$CASE_DIR/$unspelled/x"
    short=$(wine_short "$CASE_WIN\\$unspelled\\x")
    short=${short%\\x}
    run_loader -utf8 ' /S'
    check_ran_cleanly
    check "Wine made a short name for the folder" "$(case $short in *'~'*) echo yes ;; esac)" yes
    loader_short=$(probe cmdline | sed -n 's/^"[^"]*" "\([^"]*\)".*/\1/p')
    check "first argument: in the short folder" "${loader_short%\\*}" "$short"
    check "under a short name of ASCII characters" \
      "$(printf '%s' "${loader_short##*\\}" | LC_ALL=C grep -x '[ -~]*~[ -~]*')" "${loader_short##*\\}"
    check_that "the first argument names a file that exists" wine_exists "$loader_short"
    copy="$TEMP_WIN\\${loader_short##*\\}"
    check "copy named like the short name" "$(probe cmdline)" "\"$copy\" \"$loader_short\" /S"
    check "current directory: the short folder" "$(report CreateProcessA.directory)" "$short\\"
    check_that "copy is gone after the loader ends" absent "$(unix_path "$copy")"
  fi

  new_case "dbcs-numbered-$cp" "$numbered" "$package"
  mkdir -p "$CASE_DIR/t"
  echo taken >"$CASE_DIR/t/$numbered"
  run_loader -utf8 " /temp $CASE_WIN\\t"
  check_ran_cleanly
  check "copy numbered in front of its last four characters" "$(from_code_page "$cp" "$(probe self)")" \
    "$CASE_WIN\\t\\2$numbered"
  check_that "the taken file is left alone" present "$CASE_DIR/t/$numbered"
  check_that "copy is gone after the loader ends" absent "$CASE_DIR/t/2$numbered"
}

# ソフト.exe: ソ is 83 5C, so a split by bytes would take C:\e2e\dbcs-name-932\ソ
# for the folder (which does not exist) and フト.exe for the name.
double_byte_cases 932 ja_JP.UTF-8 '' 'ソフト.exe' 'ソ' '' 'ソフトa'
# 運 is DF 5C in GBK, 許 and 功 are B3 5C and A5 5C in Big5; no character of
# code page 949 ends in 0x5C, so plain Hangul there. Each code page lacks the
# folder of its unspelled case (949 has 件 but not 软). The last four bytes of
# each numbered name would cut its second character in two.
double_byte_cases 936 zh_CN.UTF-8 '運行' '運行.exe' '運' '한국' '運行程a'
double_byte_cases 949 ko_KR.UTF-8 '다운로드' '설치.exe' '' '软件' '설치하a'
double_byte_cases 950 zh_TW.UTF-8 '許可' '功能.exe' '許' 'Иван' '許可證a'

e2e_finish
