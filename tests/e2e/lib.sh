# Shared harness of the end-to-end tests: the real loader.exe under Wine.
#
# A topic script sources this file, calls e2e_init, picks a prefix with
# use_prefix and runs cases:
#
#   make_package OUT [package-builder build options...]
#   new_case NAME LOADER-FILE-NAME PACKAGE   # C:\e2e\NAME\LOADER-FILE-NAME
#   run_loader [-deny-admins] ' /S alpha'    # the loader's command line is the
#                                            # quoted loader path + this text
#   check "what it shows" "$(box text)" "$TEXT_DAMAGED"
#
# run_loader goes through boxreader.exe, a small debugger that answers each
# MessageBoxA without showing it and reports its text, caption and style, and
# the arguments of CreateProcessA and ShellExecuteExA; the probe setup program
# records what it received. Every prefix used is ended with wineserver -k when
# the script exits, so no Wine process outlives the test.
#
# Exit code of a topic script: 0 all checks passed, 1 some failed, 77 skipped
# (loader.exe, package-builder, the probes or Wine missing).
#
# E2E_TIER picks what runs (tests/e2e/README.md has the table):
#   native    the shipped loader.exe, 32-bit, under Wine on a kernel that runs
#             32-bit code: a WOW64 prefix (use_prefix 64) and a win32 one
#             (use_prefix 32). The default.
#   twin      loader64.exe (E2E_TWIN_LOADER), the same sources built for
#             x86-64, under wine64 in a 64-bit prefix of its own (64-bit-only
#             where the kernel runs no 32-bit code; where it runs it only
#             emulated, the emulated tier's kept prefix), on any machine.
#             Both payload slots hold 64-bit probes that report their slot.
#             A 64-bit process sees no WOW64, so the twin always takes the
#             32-bit-Windows road (use_prefix 64 and 32 give the same
#             prefix); its records have their 64-bit sizes and it reads the
#             64-bit registry view. Checks that rest on WOW64 are kept for the
#             shipped stub (shipped_only).
#   emulated  the shipped loader.exe where 32-bit code runs under qemu-user:
#             a debugger sees nothing there, so run_loader reads the calls
#             from Wine's relay trace (strings up to about 290 characters)
#             and the probe's record. The WOW64 prefix takes minutes to make
#             and is kept outside the build folder (emulated_prefix_dir).

set -u
export LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY TEMP TMP
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all

E2E_SKIP=77
E2E_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
# shellcheck source=../../scripts/wine-tiers.sh
. "$E2E_SCRIPTS/wine-tiers.sh"
E2E_TIER=${E2E_TIER:-native}

# tier_limits: sets RUN_TIMEOUT (one Wine program) and PREFIX_TIMEOUT (making
# a prefix) for E2E_TIER. use_prefix sets them again for the tier it is
# called in, since a script (the fidelity run) may use more than one.
tier_limits() {
  case $E2E_TIER in
    native | twin) RUN_TIMEOUT=${E2E_RUN_TIMEOUT:-60} PREFIX_TIMEOUT=300 ;;
    # A start of a 32-bit program takes 65 to 90 s of CPU under emulation, the
    # WOW64 prefix about 7 minutes; a busy machine stretches both.
    emulated) RUN_TIMEOUT=${E2E_RUN_TIMEOUT:-900} PREFIX_TIMEOUT=2400 ;;
    *) echo "E2E_TIER must be native, twin or emulated, not $E2E_TIER" >&2; exit 2 ;;
  esac
}
tier_limits

# The loader's four fatal texts, as the topic scripts expect them.
# shellcheck disable=SC2034
TEXT_DAMAGED='An error occurred while trying to read the setup package.  It has most likely been damaged.  Please obtain a new copy from the vendor.'
# shellcheck disable=SC2034
TEXT_TRUNCATED='The setup package has been truncated.  You most likely have an incomplete download.  Try downloading it again.'
# shellcheck disable=SC2034
TEXT_TEMP_FAILED='An error occurred while trying to create a temporary copy of the setup package.  Please make sure that you have sufficient access rights to this computer to install software and that the Windows TEMP folder can be written to.  You can make this installer use a different folder for its temporary files using the /temp command line parameter followed by the path to a folder you can write to and run applications from.'
# shellcheck disable=SC2034
TEXT_LAUNCH_FAILED='The temporary copy of the setup package could not be executed.  Your system may have a software restriction policy in place that blocks executables in the temporary files folder.  You can make this installer use a different folder for its temporary files using the /temp command line parameter followed by the path to a folder you can write to and run applications from.'

FAILURES=0
CHECKS=0
USED_PREFIXES=()

skip() {
  echo "SKIP: $*"
  record_result skipped "$*"
  exit "$E2E_SKIP"
}

# record_result passed|failed|skipped [WHY]: leaves the outcome in
# E2E_RESULTS/E2E_TEST.OUTCOME (both set by CTest) for the summary that
# make test prints (summary.sh).
record_result() {
  [ -n "${E2E_RESULTS:-}" ] && [ -n "${E2E_TEST:-}" ] || return 0
  mkdir -p "$E2E_RESULTS" && printf '%s\n' "${2:-}" >"$E2E_RESULTS/$E2E_TEST.$1"
}

# e2e_init BIN-DIR WORK-DIR TOPIC: finds the artifacts (skips when one is
# missing) and prepares the topic's log folder WORK-DIR/logs/TOPIC.
e2e_init() {
  BIN_DIR=$(cd "$1" 2>/dev/null && pwd) || skip "no bin folder $1"
  WORK=$(mkdir -p "$2" && cd "$2" && pwd)
  TOPIC=$3
  BUILDER=$BIN_DIR/package-builder
  # The real 32-bit and 64-bit probes in every tier, for topics that feed
  # package-builder's program checks rather than run the result.
  REAL_PROBE32=$WORK/probe32.exe
  REAL_PROBE64=$WORK/probe64.exe
  # TOOLS: the debugger and the helpers of the loader's width.
  if [ "$E2E_TIER" = twin ]; then
    LOADER=${E2E_TWIN_LOADER:-$BIN_DIR/../twin/loader64.exe}
    TOOLS=$WORK/twin
    PROBE32=$TOOLS/probe-slot32.exe
    PROBE64=$TOOLS/probe-slot64.exe
    LOGS=$WORK/logs/twin/$TOPIC
    PACKAGES=$WORK/packages/twin/$TOPIC
  else
    LOADER=$BIN_DIR/loader.exe
    TOOLS=$WORK
    PROBE32=$WORK/probe32.exe
    PROBE64=$WORK/probe64.exe
    LOGS=$WORK/logs/$TOPIC
    PACKAGES=$WORK/packages/$TOPIC
    if [ "$E2E_TIER" = emulated ]; then LOGS=$WORK/logs/emulated/$TOPIC PACKAGES=$WORK/packages/emulated/$TOPIC; fi
  fi
  BOXREADER=$TOOLS/boxreader.exe
  [ -f "$LOADER" ] || skip "$(basename "$LOADER") is not built ($LOADER); build the stub first"
  [ -x "$BUILDER" ] || skip "package-builder is not built ($BUILDER)"
  for f in "$PROBE32" "$PROBE64" "$BOXREADER"; do
    [ -f "$f" ] || skip "$(basename "$f") is not built ($f); MinGW missing?"
  done
  if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
    skip "Wine is not installed"
  fi
  command -v timeout >/dev/null || skip "timeout (coreutils) is missing"
  rm -rf "$LOGS" "$PACKAGES"
  mkdir -p "$LOGS" "$PACKAGES"
  use_wine64_first
  trap e2e_cleanup EXIT
  echo "e2e $TOPIC ($E2E_TIER): loader $LOADER"
}

# use_wine64_first: for the twin and the emulated tier, "wine" and
# "wineboot" start wine64 (scripts/wine-tiers.sh), so Wine's own reg and cmd
# run 64-bit: Debian's wine would start their 32-bit builds, which take more
# than a minute each under emulation.
use_wine64_first() {
  [ "$E2E_TIER" = native ] && return 0
  [ "$(command -v wine)" = "$WORK/wine64-shims/wine" ] && return 0
  wine64_first "$WORK/wine64-shims" || skip "wine64 is not installed (/usr/lib/wine/wine64)"
}

e2e_cleanup() {
  local p
  for p in "${USED_PREFIXES[@]}"; do
    WINEPREFIX=$p wineserver -k >/dev/null 2>&1
  done
  for p in "${USED_PREFIXES[@]}"; do
    WINEPREFIX=$p timeout 20 wineserver -w >/dev/null 2>&1
  done
}

# e2e_finish: prints the summary; the script's exit code.
e2e_finish() {
  if [ "$FAILURES" -eq 0 ]; then
    echo "e2e $TOPIC: all $CHECKS checks passed"
    record_result passed "$CHECKS checks"
    exit 0
  fi
  echo "e2e $TOPIC: $FAILURES of $CHECKS checks FAILED (logs in $LOGS)"
  record_result failed "$FAILURES of $CHECKS checks"
  exit 1
}

# use_prefix 64|32: a 64-bit Windows (the loader runs under WOW64) or a
# 32-bit one, made on first use under WORK and kept for later runs. Starts a
# persistent wineserver (ended by e2e_cleanup), resets the emulated Windows
# version and the ReleaseId, and sets C_DRIVE and TEMP_WIN / TEMP_DIR, the
# folder GetTempPathA names, and LOADER_WINDOWS, the bits of the Windows the
# loader sees (64 under WOW64; the twin always sees 32). Its Wine calls have
# the time limits of E2E_TIER as it is when called, and off the native tier
# they go through wine64, so none starts a 32-bit program.
# shellcheck disable=SC2034
use_prefix() {
  local how_long="about 15 s"
  tier_limits
  use_wine64_first
  case $E2E_TIER:$1 in
    native:64) export WINEPREFIX=$WORK/prefix64; unset WINEARCH; LOADER_WINDOWS=64 ;;
    native:32) export WINEPREFIX=$WORK/prefix32; export WINEARCH=win32; LOADER_WINDOWS=32 ;;
    twin:64 | twin:32)
      LOADER_WINDOWS=32
      if [ "$(bash "$E2E_SCRIPTS/detect-32bit.sh" | head -1)" = emulated ]; then
        # wineboot runs Wine's 32-bit part of the set-up too wherever 32-bit
        # code runs, here under qemu, for minutes: the twin shares the
        # emulated tier's kept prefix (the twin, a 64-bit process, sees no
        # WOW64 in it either).
        WINEPREFIX=$(emulated_prefix_dir) || exit 1
        export WINEPREFIX; unset WINEARCH
        how_long="about 7 minutes under emulation"; PREFIX_TIMEOUT=2400
      else
        export WINEPREFIX=$WORK/prefix-twin; export WINEARCH=win64
      fi ;;
    emulated:64)
      WINEPREFIX=$(emulated_prefix_dir) || exit 1
      export WINEPREFIX; unset WINEARCH; LOADER_WINDOWS=64
      how_long="about 7 minutes under emulation" ;;
    emulated:32) skip "no 32-bit Windows prefix under emulation (the twin's windows32 topic takes that road)" ;;
    *) echo "use_prefix: 64 or 32" >&2; exit 2 ;;
  esac
  USED_PREFIXES+=("$WINEPREFIX")
  if [ ! -f "$WINEPREFIX/.e2e-ready" ]; then
    echo "making the Wine prefix $WINEPREFIX (once, $how_long)"
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    # wineboot of a 64-bit-only prefix logs that syswow64\rundll32.exe is
    # missing; that does no harm.
    timeout "$PREFIX_TIMEOUT" wineboot -i </dev/null >"$LOGS/wineboot.log" 2>&1 || { echo "wineboot failed:"; tail -20 "$LOGS/wineboot.log"; exit 1; }
    timeout "$PREFIX_TIMEOUT" wineserver -w
    touch "$WINEPREFIX/.e2e-ready"
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  C_DRIVE=$WINEPREFIX/drive_c
  set_windows_version default
  set_release_id none
  TEMP_WIN=$(timeout "$RUN_TIMEOUT" wine cmd /c 'echo %TMP%' </dev/null 2>/dev/null | tr -d '\r\n')
  TEMP_WIN=${TEMP_WIN%\\}
  TEMP_DIR=$(unix_path "$TEMP_WIN")
  [ -d "$TEMP_DIR" ] || { echo "cannot find the prefix's temporary folder ($TEMP_WIN)"; exit 1; }
  rm -rf "$C_DRIVE/e2e" "$C_DRIVE/e2e-control"
  mkdir -p "$C_DRIVE/e2e" "$C_DRIVE/e2e-control"
}

wine_reg() {
  timeout "$RUN_TIMEOUT" wine reg "$@" </dev/null >>"$LOGS/reg.log" 2>&1
}

# set_windows_version win95|...|winxp|...|win10|default: the Version value
# under HKCU\Software\Wine, which sets what GetVersionExA reports.
set_windows_version() {
  if [ "$1" = default ]; then
    wine_reg delete 'HKCU\Software\Wine' /v Version /f
  else
    wine_reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d "$1" /f || { echo "cannot set the Windows version $1"; exit 1; }
  fi
}

# set_release_id TEXT|none: ReleaseId under HKLM\...\Windows NT\CurrentVersion
# in the registry view the loader reads: the 32-bit one for the shipped
# loader (under WOW64 that is Wow6432Node), the 64-bit one for the twin.
set_release_id() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion' view=/reg:32
  [ "$E2E_TIER" = twin ] && view=/reg:64
  if [ "$1" = none ]; then
    wine_reg delete "$key" /v ReleaseId /f "$view"
  else
    wine_reg add "$key" /v ReleaseId /t REG_SZ /d "$1" /f "$view" || { echo "cannot set ReleaseId $1"; exit 1; }
  fi
}

# unix_path WINDOWS-PATH: the host path of a path on C: (the prefix) or Z:.
unix_path() {
  local p=$1 rest
  rest=${p:3}
  rest=${rest//\\//}
  case ${p:0:2} in
    [Cc]:) printf '%s/%s' "$C_DRIVE" "$rest" ;;
    [Zz]:) printf '/%s' "$rest" ;;
    *) printf '%s' "$p" ;;
  esac
}

# win_console PROGRAM ARGUMENTS...: a Windows console program (such as
# package-builder.exe) under Wine, stdout and stderr to $LOGS/win.out and
# win.err (CR LF made LF), exit code in WIN_RC. Wine reads the arguments in
# the locale's character set: UTF-8 here.
win_console() {
  LC_ALL=C.UTF-8 timeout "$RUN_TIMEOUT" wine "$@" </dev/null >"$LOGS/win.out.raw" 2>"$LOGS/win.err.raw"
  WIN_RC=$?
  tr -d '\r' <"$LOGS/win.out.raw" >"$LOGS/win.out"
  tr -d '\r' <"$LOGS/win.err.raw" >"$LOGS/win.err"
}

# make_package OUT [options...]: package-builder build around loader.exe.
make_package() {
  local out=$1
  shift
  # The twin's two probes are both x86-64 programs, which the builder's
  # program checks would refuse in the 32-bit slot.
  local checks=()
  [ "$E2E_TIER" = twin ] && [[ " $* " != *" --no-program-check "* ]] && checks=(--no-program-check)
  if ! "$BUILDER" build --stub "$LOADER" "${checks[@]}" "$@" -o "$out" >"$LOGS/$(basename "$out").build.log" 2>&1; then
    echo "package-builder failed for $(basename "$out"):"
    cat "$LOGS/$(basename "$out").build.log"
    FAILURES=$((FAILURES + 1))
    return 1
  fi
}

# new_case NAME LOADER-NAME PACKAGE: puts PACKAGE into the fresh folder
# C:\e2e\NAME as LOADER-NAME. Sets CASE, CASE_WIN, CASE_DIR, LOADER_WIN,
# LOADER_FILE and CONTROL (a folder outside the loader's for the harness's
# files).
new_case() {
  CASE=$1
  CASE_WIN="C:\\e2e\\$CASE"
  CASE_DIR=$C_DRIVE/e2e/$CASE
  LOADER_WIN="$CASE_WIN\\$2"
  LOADER_FILE=$CASE_DIR/$2
  CONTROL=$C_DRIVE/e2e-control/$CASE
  CONTROL_WIN="C:\\e2e-control\\$CASE"
  CASE_FAILED=
  rm -rf "$CASE_DIR" "$CONTROL"
  mkdir -p "$CASE_DIR" "$CONTROL"
  cp "$3" "$LOADER_FILE"
  echo "case $CASE"
}

# place_loader FOLDER NAME: moves the case's loader into the subfolder FOLDER
# of the case folder as NAME (both UTF-8) and points LOADER_WIN at it.
place_loader() {
  mkdir -p "$CASE_DIR/$1"
  mv "$LOADER_FILE" "$CASE_DIR/$1/$2"
  LOADER_FILE=$CASE_DIR/$1/$2
  LOADER_WIN="$CASE_WIN\\$1\\$2"
}

# wine_short PATH: the short form of a Windows path without spaces, as Wine
# makes it (cmd's %~s).
wine_short() {
  timeout "$RUN_TIMEOUT" wine cmd /c "for %I in ($1) do @echo %~sI" </dev/null 2>/dev/null | tr -d '\r\n'
}

# run_loader [-deny-admins] [-utf8] ARGUMENTS: runs the loader of the current
# case under boxreader with the command line "LOADER_WIN"ARGUMENTS, byte for
# byte. With -deny-admins the loader's token has the Administrators group for
# deny only (a user without administrator rights). With -utf8 the command
# line is UTF-8 and reaches the loader through CreateProcessW, so it may hold
# names the ANSI code page lacks. Sets RUN_RC (boxreader's exit code, 124 on
# time-out) and EXIT (the loader's exit code, empty if unknown). Under
# emulation the loader runs without the debugger (run_loader_traced).
run_loader() {
  local option=()
  if [ "$E2E_TIER" = emulated ]; then run_loader_traced "$@"; return; fi
  while [ "$1" = -deny-admins ] || [ "$1" = -utf8 ]; do option+=("$1"); shift; done
  printf '"%s"%s' "$LOADER_WIN" "$1" >"$CONTROL/cmdline"
  local attempt
  # Now and then Wine fails to start the debugger's target at all (nothing
  # reported, no exit code): such a run is made once more.
  for attempt in 1 2; do
    rm -f "$CONTROL/probe.txt"
    LOADER_PROBE_OUT="$CONTROL_WIN\\probe.txt" timeout "$RUN_TIMEOUT" \
      wine "$BOXREADER" "${option[@]}" "$CONTROL_WIN\\cmdline" \
      </dev/null >"$CONTROL/boxreader.txt" 2>"$CONTROL/boxreader.err"
    RUN_RC=$?
    [ "$RUN_RC" = 124 ] || grep -q '^exit=' "$CONTROL/boxreader.txt" && break
    echo "  (boxreader reported nothing, rc $RUN_RC: run again)"
  done
  EXIT=$(sed -n 's/^exit=//p' "$CONTROL/boxreader.txt" | tr -d '\r')
  cp "$CONTROL/cmdline" "$LOGS/$CASE.cmdline"
  cp "$CONTROL/boxreader.txt" "$LOGS/$CASE.boxreader.txt"
  cp "$CONTROL/boxreader.err" "$LOGS/$CASE.boxreader.err"
}

# run_loader_traced ARGUMENTS: the emulated tier's run_loader. Wine starts the
# loader itself (its command line: the path unquoted, then ARGUMENTS split at
# spaces, so they may hold no quotes), with a relay trace of MessageBoxA and
# CreateProcessA; the trace is turned into boxreader's report, so report,
# box and the checks read it the same way. Wine passes the loader's exit code
# on.
run_loader_traced() {
  local words=()
  [ "$1" = -deny-admins ] && { echo "run_loader: -deny-admins needs boxreader, which sees nothing under emulation"; exit 2; }
  read -r -a words <<<"$1"
  printf '%s%s' "$LOADER_WIN" "$1" >"$CONTROL/cmdline"
  rm -f "$CONTROL/probe.txt"
  wine_reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d 'user32.MessageBoxA;kernel32.CreateProcessA' /f
  (cd "$CASE_DIR" && LOADER_PROBE_OUT="$CONTROL_WIN\\probe.txt" WINEDEBUG=-all,+relay timeout "$RUN_TIMEOUT" \
    wine "$LOADER_WIN" "${words[@]}" </dev/null >"$CONTROL/wine.out" 2>"$CONTROL/relay.txt")
  RUN_RC=$?
  wine_reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f
  EXIT=$RUN_RC
  [ "$RUN_RC" = 124 ] && EXIT=
  relay_report <"$CONTROL/relay.txt" >"$CONTROL/boxreader.txt"
  [ -n "$EXIT" ] && echo "exit=$EXIT" >>"$CONTROL/boxreader.txt"
  cp "$CONTROL/boxreader.txt" "$CONTROL/boxreader.err"
  cp "$CONTROL/cmdline" "$LOGS/$CASE.cmdline"
  cp "$CONTROL/boxreader.txt" "$LOGS/$CASE.boxreader.txt"
  cp "$CONTROL/relay.txt" "$LOGS/$CASE.relay.txt"
}

# report KEY [N]: the Nth (default first) value of KEY in boxreader's output,
# as the exact bytes (boxreader escapes them; printf %b undoes that).
report() {
  local value
  value=$(grep -a "^$1=" "$CONTROL/boxreader.txt" | sed -n "${2:-1}p" | tr -d '\r')
  value=${value#*=}
  printf '%b' "$value"
}

box() { report "MessageBoxA.$1" "${2:-1}"; }
box_count() { grep -ac '^MessageBoxA.text=' "$CONTROL/boxreader.txt"; }

# probe_slot: the payload slot (32 or 64) whose setup program ran, empty if
# none did. The shipped stub's probes are a 32-bit and a 64-bit build; the
# twin's are both 64-bit and report their slot.
probe_slot() {
  if [ "$E2E_TIER" = twin ]; then probe slot; else probe bits; fi
}

# shipped_only WHY: true for the shipped stub; for the twin it says that
# the checks it guards are kept for the shipped stub, and why, and is false.
#   if shipped_only "the 32-bit registry view"; then check ...; fi
shipped_only() {
  [ "$E2E_TIER" != twin ] && return 0
  echo "  --   for the shipped stub only: $1"
  return 1
}

# The record sizes the loader passes, 32-bit or the twin's 64-bit ones.
# shellcheck disable=SC2034
STARTUPINFO_SIZE=68
SHELLEXECUTEINFO_SIZE=60
# shellcheck disable=SC2034
if [ "$E2E_TIER" = twin ]; then STARTUPINFO_SIZE=104 SHELLEXECUTEINFO_SIZE=112; fi

# probe KEY: a value the probe recorded (empty if it did not run).
probe() {
  [ -f "$CONTROL/probe.txt" ] || return 0
  sed -n "s/^$1=//p" "$CONTROL/probe.txt" | head -1 | tr -d '\r'
}

# wait_for_probe SECONDS: waits for the probe's record; true when it came.
wait_for_probe() {
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    [ -f "$CONTROL/probe.txt" ] && return 0
    sleep 0.1
  done
  return 1
}

shown() {
  printf '%s' "$1" | cat -v
}

fail_details() {
  if [ -z "$CASE_FAILED" ]; then
    CASE_FAILED=1
    echo "       --- command line: $(shown "$(cat "$CONTROL/cmdline" 2>/dev/null)")"
    echo "       --- boxreader (rc ${RUN_RC:-?}):"
    sed 's/^/       | /' "$CONTROL/boxreader.txt" 2>/dev/null | cut -c1-400
    sed 's/^/       ! /' "$CONTROL/boxreader.err" 2>/dev/null | head -20
    echo "       --- probe:"
    sed 's/^/       | /' "$CONTROL/probe.txt" 2>/dev/null
  fi
}

# check WHAT ACTUAL EXPECTED: one comparison, byte for byte.
check() {
  CHECKS=$((CHECKS + 1))
  if [ "$2" == "$3" ]; then
    echo "  ok   $1"
  else
    FAILURES=$((FAILURES + 1))
    echo "  FAIL $1"
    echo "       expected: $(shown "$3")"
    echo "       actual:   $(shown "$2")"
    fail_details
  fi
}

# check_that WHAT COMMAND...: passes when COMMAND succeeds.
check_that() {
  local what=$1
  shift
  CHECKS=$((CHECKS + 1))
  if "$@"; then
    echo "  ok   $what"
  else
    FAILURES=$((FAILURES + 1))
    echo "  FAIL $what"
    fail_details
  fi
}

# check_box TEXT: exactly one message box, with TEXT, the loader's full path
# as caption, no owner and MB_ICONERROR alone; the loader ended with 0.
check_box() {
  check "one message box" "$(box_count)" 1
  check "box text" "$(box text)" "$1"
  check "box caption is the loader's full path" "$(box caption)" "$LOADER_WIN"
  check "box style MB_ICONERROR" "$(box style)" 0x00000010
  check "box has no owner" "$(box owner)" 0x00000000
  check "exit code 0" "$EXIT" 0
}

# check_no_launch: nothing was started and no probe ran.
check_no_launch() {
  check "nothing started" "$(report CreateProcessA.cmdline)$(report ShellExecuteExA.file)" ""
  check "probe did not run" "$(probe bits)" ""
}

# check_ran_cleanly: no box, exit code 0, the probe recorded its start.
check_ran_cleanly() {
  check "no message box" "$(box_count)" 0
  check "exit code 0" "$EXIT" 0
  check "probe ran" "$(probe 'done')" 1
}

# check_inspected PACKAGE WHAT: runs inspect on PACKAGE (its report in
# $LOGS/inspect-NAME.txt, NAME the package's name without .exe) and checks
# that every check passes; on the twin, whose probes are both x86-64
# programs, that only the 32-bit slot's program check fails.
check_inspected() {
  local report=$LOGS/inspect-$(basename "$1" .exe).txt
  "$BUILDER" inspect "$1" >"$report" 2>&1
  local rc=$?
  if [ "$E2E_TIER" = twin ]; then
    check "inspect fails $2 on the twin's 32-bit slot alone" \
      "$(grep -cE '^Result: 1 of [0-9]+ checks failed: program32$' "$report")" 1
  else
    check "inspect passes $2" "$rc" 0
  fi
}

absent() { [ ! -e "$1" ]; }
present() { [ -e "$1" ]; }
